// The state of the emulated UARTs, shared by the registers' behaviour
// (uart.cpp), the bus (ports.cpp) and the lines (serial_lines.cpp), and the
// quick paths for the registers the driver touches with every byte it
// sends: inline, so that each of those accesses costs the bus one call and
// a few tests.
#pragma once

#include <array>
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
  // THR empty is waiting to be identified (its interrupt is enabled).
  bool thr_ipending = false;
  uint8_t iir = NO_INT;
  bool interrupt_out = false;  // the UART's interrupt pin, gated by OUT2
  uint8_t msr_seen = 0;        // lines at the last MSR read, for the delta bits

  // What the transport was last told; nothing is told twice.
  uint16_t told_divisor = 0;
  int told_format = -1;
  int told_mcr = -1;

  // Filled from the line, emptied by the interrupt routine.
  uint8_t rx[kRxCapacity] = {};
  std::size_t rx_head = 0;
  std::size_t rx_count = 0;
  // The caller sends nothing more (end of input). The carrier stays up
  // until the program has read every byte that came before the end.
  bool input_ended = false;
  // Hung up: a write failed, or the line took nothing for a long while
  // with output waiting. No carrier, nothing received or sent from now on.
  bool gone = false;
  // How much the program's own receive buffer can still take, as the
  // program told the board (uart_set_receive_room); nullptr: no limit.
  std::size_t (*program_room)() = nullptr;

  uint8_t tx[kTxCapacity] = {};
  std::size_t tx_len = 0;
  // When the line last took a byte of waiting output, or when output began
  // to wait: read and written in uart_flush.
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
  // Each block's UART while the quick paths apply to it: connected, no
  // interrupt source enabled that they could change, and the bus not
  // tracing (every access is then decoded and recorded).
  std::array<Uart*, kBlocks> quick{};
  Uart port[kUarts];
  // The UARTs whose interrupt output is raised (bit 0 for COM1).
  unsigned raised = 0;
  // Something changed that may let a raised interrupt through.
  bool armed = false;
};
// Sets the quick paths of every UART again, after tracing turned on or off.
void uart_quick_paths_again();
extern Kept<Uarts> uarts;

inline Uart& uart(int com) { return uarts->port[com - 1]; }

inline std::size_t rx_count(const Uart& u) { return u.rx_count; }
inline std::size_t tx_len(const Uart& u) { return u.tx_len; }
inline bool gone(const Uart& u) { return u.gone; }
inline bool input_ended(const Uart& u) { return u.input_ended; }

inline bool uart_interrupts_raised() { return uarts->raised != 0; }

// Something changed that may let a raised interrupt through: the next
// touch tries to deliver it.
inline void interrupts_arm() { uarts->armed = true; }

// One test for most touches: the driver makes several for every byte it
// sends.
inline void interrupts_touch() {
  if (uarts->armed) [[unlikely]]
    interrupts_take();
}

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
  u.tx_len = n;
  u.thr_ipending = n < kTxCapacity;
  return n < kTxCapacity;
}

inline Uart* quick_uart(uint16_t port) { return port < kPortLimit ? uarts->quick[block_of(port)] : nullptr; }

// The accesses that change nothing an interrupt depends on, with tracing
// off. A read gives the register's value, or -1 when it has to be decoded
// in full; a write gives false then. Always inline: the bus's inportb and
// outportb are their only callers.
[[gnu::always_inline]] inline int uart_read_quick(uint16_t port) {
  Uart* u = quick_uart(port);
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

[[gnu::always_inline]] inline bool uart_write_quick(uint16_t port, uint8_t value) {
  Uart* found = quick_uart(port);
  if (!found) [[unlikely]]
    return false;
  Uart& u = *found;
  switch (port & 7) {
    case TX:
      // The divisor latch is closed and the line up here (or the quick way
      // would be off). The byte that fills the buffer is decoded in full,
      // which flushes.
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
