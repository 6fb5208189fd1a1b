// The state of the emulated UARTs, shared by the registers' behaviour
// (uart.cpp) and the bus (ports.cpp), and the main flow's lock-free paths
// for the registers the driver touches with every byte it sends: inline,
// so that each of those accesses costs the bus one call and a few tests.
// serial_bus.h says which thread owns which part of a UART.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "platform/clock.h"
#include "platform/serial_bus.h"
#include "platform/serial_reg.h"
#include "platform/state.h"

namespace platform {

using namespace serial_reg;

// Bytes the line has delivered and the program not yet read. The real
// FIFO holds 16; here the transport is only read while there is room, so
// nothing overruns and the depth only decides how much one interrupt can
// drain.
constexpr std::size_t kRxCapacity = 4096;
// Output gathers here until the door waits: a whole screen (a full 80 x 25
// of colours and glyphs is some 10 KB) then leaves in one write.
constexpr std::size_t kTxCapacity = 16384;

struct Uart {
  bool attached = false;
  // How connecting the line went, once attached: an error keeps the card
  // without a line for the rest of the program.
  host::Status connected;
  host::Transport* transport = nullptr;
  bool modem_lines = false;  // the transport's, fixed when it is opened
  int line = 0;              // the interrupt jumper the board set; 0: the port's standard line

  uint8_t ier = 0, lcr = 0x03, mcr = 0, scr = 0;
  uint16_t divisor = 12;  // 9600 bit/s, 8N1, as DOS's MODE leaves a port
  bool fifo_on = false;
  uint8_t trigger = 1;
  // Set by a main-flow THR write without the bus lock, read by the device
  // thread's interrupt updates.
  std::atomic<bool> thr_ipending{false};
  uint8_t iir = NO_INT;
  bool interrupt_out = false;  // the UART's interrupt pin, gated by OUT2
  uint8_t msr_seen = 0;        // lines at the last MSR read, for the delta bits

  // What the transport was last told; nothing is told twice.
  uint16_t told_divisor = 0;
  int told_format = -1;
  int told_mcr = -1;

  // Filled by the device thread, emptied by the interrupt routine, both
  // with the bus lock held; rx_count is also read by lock-free LSR reads.
  uint8_t rx[kRxCapacity] = {};
  std::size_t rx_head = 0;
  std::atomic<std::size_t> rx_count{0};
  // The caller sends nothing more (end of input). The carrier stays up
  // until the program has read every byte that came before the end.
  std::atomic<bool> input_ended{false};
  // Hung up: a write failed, or the line took nothing for a long while
  // with output waiting. No carrier, nothing received or sent from now on.
  std::atomic<bool> gone{false};

  // The main flow's: only it writes here (an interrupt routine may read
  // LSR, and so tx_len, meanwhile).
  uint8_t tx[kTxCapacity] = {};
  std::atomic<std::size_t> tx_len{0};
  // When the line last took a byte of waiting output, or when output began
  // to wait: the main flow's, read and written in uart_flush.
  bool output_waiting = false;
  uint64_t last_taken_ms = 0;
};

// The UART answering each block of eight ports below 0400h, or 0: one
// shift and one look-up for every access.
inline constexpr uint16_t kBases[kUarts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr uint16_t kPortLimit = 0x400;
inline constexpr std::size_t kBlocks = kPortLimit >> 3;
inline constexpr std::size_t block_of(uint16_t port) { return port >> 3; }
inline constexpr std::array<uint8_t, kBlocks> kUartOfBlock = [] {
  std::array<uint8_t, kBlocks> t{};
  for (int com = 1; com <= kUarts; ++com) t[block_of(kBases[com - 1])] = static_cast<uint8_t>(com);
  return t;
}();

inline int uart_at(uint16_t port) { return port < kPortLimit ? kUartOfBlock[block_of(port)] : 0; }

struct Uarts {
  // Each block's UART while the main flow's lock-free paths apply to it:
  // connected, no interrupt source enabled that they could change, and
  // the bus not tracing (every access is then recorded the locked way).
  std::array<std::atomic<Uart*>, kBlocks> lock_free{};
  Uart port[kUarts];
};
// Sets the lock-free paths of every UART again, after tracing turned on
// or off (bus lock held).
void uart_fast_paths_again();
extern Kept<Uarts> uarts;

inline Uart& uart(int com) { return uarts->port[com - 1]; }

inline std::size_t rx_count(const Uart& u) { return u.rx_count.load(std::memory_order_relaxed); }
inline std::size_t tx_len(const Uart& u) { return u.tx_len.load(std::memory_order_relaxed); }
inline bool gone(const Uart& u) { return u.gone.load(std::memory_order_relaxed); }
// Acquire: bytes pushed before the end of input are seen with it.
inline bool input_ended(const Uart& u) { return u.input_ended.load(std::memory_order_acquire); }

// DCD, DSR and CTS as the transport has them now; after end of input DCD
// stays up while received bytes wait in the FIFO.
uint8_t modem_lines(const Uart& u);
// What modem_lines gives for a line without modem lines that is up.
inline constexpr uint8_t kLinesUp = CTS | DSR | DCD;

inline uint8_t lsr_value(const Uart& u) {
  std::size_t queued = tx_len(u);
  uint8_t lsr = rx_count(u) ? RX_RDY : 0;
  if (queued < kTxCapacity) lsr |= TX_RDY | (queued == 0 ? TX_EMPTY : 0);
  return lsr;
}

// Queues a byte; false when the buffer is full after it, and the transport
// has to take some.
inline bool queue_byte(Uart& u, uint8_t c) {
  std::size_t n = tx_len(u);
  u.tx[n++] = c;
  u.tx_len.store(n, std::memory_order_relaxed);
  u.thr_ipending.store(n < kTxCapacity, std::memory_order_relaxed);
  return n < kTxCapacity;
}

inline Uart* lock_free_uart(uint16_t port) {
  return port < kPortLimit ? uarts->lock_free[block_of(port)].load(std::memory_order_relaxed) : nullptr;
}

// The main flow's lock-free accesses, with no lock held and tracing off.
// A read gives the register's value, or -1 when it has to take the locked
// way; a write gives false then. Always inline: the bus's inportb and
// outportb are their only callers.
[[gnu::always_inline]] inline int uart_read_fast(uint16_t port) {
  Uart* u = lock_free_uart(port);
  if (!u) [[unlikely]]
    return -1;
  switch (port & 7) {
    case MCR:
      return u->mcr;
    case LSR:
      // A full buffer has to try the transport first.
      return tx_len(*u) == kTxCapacity ? -1 : lsr_value(*u);
    case MSR: {
      // The line has neither hung up nor ended its input here: without
      // modem lines, all of them are up.
      uint8_t lines = kLinesUp;
      if (u->modem_lines) {
        modem_lines_read();
        lines = modem_lines(*u);
      }
      // Unchanged lines: no delta bits to report or clear.
      return lines == u->msr_seen ? lines : -1;
    }
    default:
      return -1;
  }
}

[[gnu::always_inline]] inline bool uart_write_fast(uint16_t port, uint8_t value) {
  Uart* found = lock_free_uart(port);
  if (!found) [[unlikely]]
    return false;
  Uart& u = *found;
  switch (port & 7) {
    case TX:
      // The divisor latch is closed and the line up here (or the lock-free
      // way would be off). The byte that fills the buffer goes the locked
      // way, which flushes.
      if (tx_len(u) + 1 >= kTxCapacity) return false;
      queue_byte(u, value);
      return true;
    case MCR:
      // The driver sets the same bits before every byte: nothing changes.
      return (value & MCR_BITS) == u.mcr;
    default:
      return false;
  }
}

}  // namespace platform
