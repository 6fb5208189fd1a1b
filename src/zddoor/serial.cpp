// The UART driver: the port and interrupt tables, opening and closing in
// the order the hardware needs, line settings, the interrupt-driven
// receive ring, and polled sending with CTS and XON/XOFF flow control.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/serial_lines.h"
#include "platform/serial_reg.h"
#include "zddoor/kit.h"

namespace zddoor {
namespace {

using namespace platform::serial_reg;

constexpr uint8_t XON = 0x11, XOFF = 0x13;
constexpr int16_t NO_PARITY = 0, EVEN_PARITY = 1, ODD_PARITY = 2;
constexpr uint16_t ilen = 1024;

// Timer tick changes one byte may wait for CTS and the transmitter.
constexpr int kSendBudget = 2160;
// Tick changes, in all, that the last bytes of a session ending under an
// XOFF hold (the ending's message, the exit handler's colour) wait for the
// caller's XON: about two seconds, after which they are dropped.
constexpr int kEndingHoldBudget = 36;

struct PortEntry {
  uint16_t base;
  uint16_t vector;  // of the standard line
  uint16_t pic_mask;
};
constexpr PortEntry port_table[4] = {
    {0x3F8, 0x0C, 0x10},
    {0x2F8, 0x0B, 0x08},
    {0x3E8, 0x0C, 0x10},
    {0x2E8, 0x0B, 0x08},
};

struct FifoLevel {
  int16_t n;
  uint8_t fcr;
};
constexpr FifoLevel fifo_levels[] = {{1, FIFO_ENABLE | FIFO_TRIGGER_1},
                                     {4, FIFO_ENABLE | FIFO_TRIGGER_4},
                                     {8, FIFO_ENABLE | FIFO_TRIGGER_8},
                                     {14, FIFO_ENABLE | FIFO_TRIGGER_14}};

struct Driver {
  uint16_t base = 0;
  uint16_t irq = 0;  // a vector, not a line: the one the routine is installed on
  uint16_t pic_mask = 0;
  uint16_t pic_address = ICR;
  uint16_t atirq = 0;
  platform::InterruptRoutine oldvect = nullptr;
  // Cells 0..1023 carry data; the last cell is never touched.
  char inbuff[ilen + 1] = {};
  // Each index has one writer: sibuff the main flow, eibuff the interrupt.
  std::atomic<uint16_t> sibuff{0};
  std::atomic<uint16_t> eibuff{0};
  bool tx_rts = true;
  bool tx_xon = true;
  std::atomic<bool> tx_xonoff{false};
  // What is left of kEndingHoldBudget, and the tick it was last counted at.
  int ending_hold_left = kEndingHoldBudget;
  uint16_t ending_hold_tick = 0;
};
platform::Kept<Driver> driver;

uint16_t ring_next(uint16_t i) { return static_cast<uint16_t>((i + 1) % ilen); }

// A full ring (1023 unread bytes) drops the new byte: advancing eibuff
// onto sibuff would make every waiting byte read as gone.
void ring_put(char c) {
  uint16_t e = driver->eibuff.load(std::memory_order_relaxed);
  uint16_t next = ring_next(e);
  if (next == driver->sibuff.load(std::memory_order_acquire)) return;
  driver->inbuff[e] = c;
  driver->eibuff.store(next, std::memory_order_release);
}

// How many more bytes the receive routine can take: the ring's free cells.
// While output is held by XOFF the routine must hear the XON even past a
// full ring (which then drops bytes, as it would on the PC), so there is
// no limit then.
std::size_t ring_room() {
  if (driver->tx_xonoff.load()) return SIZE_MAX;
  uint16_t s = driver->sibuff.load(std::memory_order_acquire);
  uint16_t e = driver->eibuff.load(std::memory_order_relaxed);
  return static_cast<std::size_t>((s + ilen - e - 1) % ilen);
}

void set_bits(uint16_t port, uint8_t bits) {
  platform::outportb(port, static_cast<uint8_t>(platform::inportb(port) | bits));
}

void clear_bits(uint16_t port, uint8_t bits) {
  platform::outportb(port, static_cast<uint8_t>(platform::inportb(port) & ~bits));
}

// The send budget of one byte: one unit per change of the tick count.
class SendBudget {
 public:
  // True once the budget is used up.
  bool spent() {
    uint16_t now = platform::bios_ticks();
    if (now == last_) return false;
    last_ = now;
    return --left_ == 0;
  }

 private:
  uint16_t last_ = platform::bios_ticks();
  int left_ = kSendBudget;
};

// Once the exit handler runs, a stop request can no longer end the
// program; it ends the wait for a byte instead, so that a caller holding
// output with XOFF, or no longer taking any, cannot keep the door from
// returning to the BBS.
bool send_abandoned() { return platform::exiting() && platform::stop_requested(); }

// The rest of wait_for_bit, once the bit was found clear: out of line, so
// that a byte whose bits are set at once keeps its registers free of what
// waiting needs.
[[gnu::noinline]] bool wait_for_bit_cleared(uint16_t port, uint8_t bit, SendBudget& budget) {
  do {
    if (budget.spent() || send_abandoned()) return false;
    idle_pass();
  } while (!(platform::inportb(port) & bit));
  return true;
}

// Waits until the status register at `port` shows `bit`; false when the
// byte's budget runs out or the send is abandoned first.
bool wait_for_bit(uint16_t port, uint8_t bit, SendBudget& budget) {
  if (platform::inportb(port) & bit) [[likely]]
    return true;
  return wait_for_bit_cleared(port, bit, budget);
}

// Whether the held last bytes of an ending may wait on: one unit of their
// budget goes with each change of the tick count.
bool ending_hold_lasts() {
  const uint16_t now = platform::bios_ticks();
  if (now != driver->ending_hold_tick) {
    driver->ending_hold_tick = now;
    if (driver->ending_hold_left > 0) --driver->ending_hold_left;
  }
  return driver->ending_hold_left > 0;
}

// Output held by the caller's XOFF waits for XON (or any other byte), for
// as long as the carrier stays up. The hold cannot outlast the caller's
// time or keep an idle caller on: the time limit and the inactivity guard
// run meanwhile. Once the session is ending, its last bytes wait a short
// while for the release and are then dropped. False: the byte is dropped.
[[gnu::noinline]] bool wait_for_xon(uint16_t base) {
  const int32_t held_since = seconds_now();
  while (driver->tx_xonoff.load() && (platform::inportb(base + MSR) & DCD) && !send_abandoned()) {
    if (!ending_begun())
      held_output_guard(held_since);
    else if (!ending_hold_lasts())
      return false;
    idle_pass();
  }
  return true;
}

void choose_lines(int16_t p) {
  const PortEntry& e = port_table[p - 1];
  if (nonstandardirq > 7) {
    driver->atirq = 1;
    driver->pic_address = ICR2;
  } else {
    driver->atirq = 0;
    driver->pic_address = ICR;
  }
  driver->irq = e.vector;
  driver->pic_mask = e.pic_mask;
  if (nonstandardirq != 0) {
    int n = nonstandardirq;
    driver->irq = line_vector(n);
    driver->pic_mask = static_cast<uint16_t>(1u << (n % 8));
  }
}

}  // namespace

void open_port(int16_t p) {
  if (port_open || p < 1 || p > 4) return;
  choose_lines(p);
  // The line behind the port must be there; a sysop's setting that names
  // no usable line is a start-up failure like any other.
  if (const char* why = platform::uart_open_error(port_table[p - 1].base))
    report_and_end(String("ERROR: ") + why);
  uint16_t base = driver->base = port_table[p - 1].base;
  platform::inportb(base + RX);
  platform::inportb(base + IIR);
  platform::disable();
  driver->oldvect = platform::getvect(driver->irq);
  platform::setvect(driver->irq, handler);
  driver->sibuff = 0;
  driver->eibuff = 0;
  platform::uart_set_receive_room(base, ring_room);
  set_bits(base + MCR, MC_INT | DTR | RTS);
  platform::outportb(base + IER, RX_INT);
  clear_bits(driver->pic_address + 1, static_cast<uint8_t>(driver->pic_mask));
  platform::enable();
  fifo(14);
  port_open = true;
}

void fifo(int16_t n) {
  uint8_t fcr = 0;
  for (const FifoLevel& level : fifo_levels)
    if (level.n == n) fcr = level.fcr;
  platform::outportb(driver->base + IIR, fcr);
}

void set_baud(int32_t baud) {
  if (baud == 0) return;
  uint16_t divisor = static_cast<uint16_t>(115200 / baud);
  uint16_t base = driver->base;
  platform::disable();
  uint8_t c = platform::inportb(base + LCR);
  platform::outportb(base + LCR, c | DLAB);
  platform::outportb(base + DLL, static_cast<uint8_t>(divisor & 0xFF));
  platform::outportb(base + DLH, static_cast<uint8_t>(divisor >> 8));
  platform::outportb(base + LCR, c);
  platform::enable();
}

void set_data_format(int16_t bits, int16_t parity, int16_t stopbit) {
  if (parity < NO_PARITY || parity > ODD_PARITY || bits < 5 || bits > 8 || stopbit < 1 || stopbit > 2) return;
  int value = bits - 5;
  if (stopbit == 2) value += 4;
  if (parity == ODD_PARITY) value += 8;
  if (parity == EVEN_PARITY) value += 0x18;
  platform::disable();
  platform::outportb(driver->base + LCR, static_cast<uint8_t>(value));
  platform::enable();
}

void set_port(int32_t baud, int16_t bits, int16_t parity, int16_t stopbit) {
  if (!port_open) return;
  set_baud(baud);
  set_data_format(bits, parity, stopbit);
}

bool in_ready() {
  return driver->sibuff.load(std::memory_order_relaxed) != driver->eibuff.load(std::memory_order_acquire);
}

char get_serial() {
  uint16_t s = driver->sibuff.load(std::memory_order_relaxed);
  if (s == driver->eibuff.load(std::memory_order_acquire)) return static_cast<char>(255);
  char c = driver->inbuff[s];
  driver->sibuff.store(ring_next(s), std::memory_order_release);
  return c;
}

bool carrier() {
  // No port behind a remote rate (port 0 or above 4): nothing is read, and
  // the session carries on as a local one would.
  if (driver->base == 0) return true;
  // The caller's last keys act as typed: the carrier counts as present
  // while bytes received before it dropped wait in the ring. DCD is read
  // with interrupts off, so that a byte the receive routine is moving from
  // the UART into the ring is seen on one side or the other.
  platform::disable();
  const bool dcd = platform::inportb(driver->base + MSR) & DCD;
  platform::enable();
  return dcd || in_ready();
}

// A byte's steps are a handful of register accesses, which cost more as
// calls than as work: they are inlined here (across files too, where the
// whole program is optimised).
[[gnu::flatten]] void put_serial(char c) {
  uint16_t base = driver->base;
  if (base == 0) return;  // no port: nothing is sent anywhere
  SendBudget budget;
  set_bits(base + MCR, MC_INT | RTS | DTR);
  if (driver->tx_rts && !wait_for_bit(base + MSR, CTS, budget)) return;
  if (driver->tx_xon && driver->tx_xonoff.load()) [[unlikely]]
    if (!wait_for_xon(base)) return;
  if (!wait_for_bit(base + LSR, TX_RDY, budget)) return;
  platform::disable();
  platform::outportb(base + TX, static_cast<uint8_t>(c));
  platform::enable();
}

[[gnu::flatten]] void puts_serial(const String& s) {
  for (std::size_t i = 0; i < s.size(); ++i) put_serial(s[i]);
}

void handler() {
  uint16_t base = driver->base;
  if ((platform::inportb(base + IIR) & INT_MASK) == RX_ID) {
    do {
      char c = static_cast<char>(platform::inportb(base + RX));
      if (driver->tx_xon && c == XOFF) {
        driver->tx_xonoff = true;
        break;
      }
      if (driver->tx_xon && c == XON) {
        driver->tx_xonoff = false;
        break;
      }
      driver->tx_xonoff = false;  // any other byte also releases held output
      ring_put(c);
    } while (platform::inportb(base + LSR) & RX_RDY);
  }
  if (driver->atirq != 0) platform::outportb(ICR2, EOI);
  platform::outportb(ICR, EOI);
}

void close_port() {
  if (!port_open) return;
  port_open = false;
  fifo(0);
  uint16_t base = driver->base;
  platform::disable();
  set_bits(driver->pic_address + 1, static_cast<uint8_t>(driver->pic_mask));
  platform::outportb(base + IER, 0);
  clear_bits(base + MCR, MC_INT);
  platform::setvect(driver->irq, driver->oldvect);
  platform::enable();
  clear_bits(base + MCR, RTS);  // DTR stays raised: the BBS keeps the call
}

}  // namespace zddoor
