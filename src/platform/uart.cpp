// The emulated 8250/16550 UARTs of COM1..COM4, modelled as register reads
// and writes with their side effects, over a host transport. Register
// writes become host actions: the divisor and line control set the line's
// speed and format, DTR and RTS the modem-control lines; the modem status
// register reads the transport's DCD and CTS. Only changes reach the host,
// so the driver's MCR write before every byte costs nothing. Transmitted
// bytes gather in a buffer (THRE reflects its room) and go to the
// transport in batches, so output is not a system call per byte.
//
// The registers the driver touches for every byte it sends (MCR, MSR, LSR
// and THR) have lock-free paths for the main flow; serial_bus.h says which
// thread owns which part of a UART.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "platform/serial_bus.h"
#include "platform/state.h"

namespace platform {
namespace {

constexpr int kStandardLine[kUarts] = {4, 3, 4, 3};

// Register offsets and bits, as the data sheet names them.
enum Reg { kRbrThr = 0, kIer = 1, kIirFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7 };
constexpr uint8_t kDlab = 0x80;
constexpr uint8_t kIerRx = 0x01, kIerThre = 0x02, kIerMsr = 0x08;
constexpr uint8_t kIirNone = 0x01, kIirThre = 0x02, kIirRx = 0x04, kIirTimeout = 0x0C, kIirModem = 0x00;
constexpr uint8_t kIirFifo = 0xC0;
constexpr uint8_t kFcrEnable = 0x01, kFcrClearRx = 0x02;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08;
constexpr uint8_t kLsrDr = 0x01, kLsrThre = 0x20, kLsrTemt = 0x40;
constexpr uint8_t kMsrDcts = 0x01, kMsrDdcd = 0x08, kMsrCts = 0x10, kMsrDsr = 0x20, kMsrDcd = 0x80;
constexpr uint8_t kTriggers[4] = {1, 4, 8, 14};

// Bytes the line has delivered and the program not yet read. The real
// FIFO holds 16; here the transport is only read while there is room, so
// nothing overruns and the depth only decides how much one interrupt can
// drain.
constexpr std::size_t kRxCapacity = 4096;
constexpr std::size_t kTxCapacity = 4096;

struct Uart {
  bool attached = false;
  bool failed = false;
  char error[256] = {};
  host::Transport* transport = nullptr;
  bool modem_lines = false;  // the transport's, fixed when it is opened
  // Connected, and no interrupt source enabled that the lock-free paths
  // could change (see fast_path_allowed).
  bool fast_ready = false;
  int line = 0;

  uint8_t ier = 0, lcr = 0x03, mcr = 0, scr = 0;
  uint16_t divisor = 12;  // 9600 bit/s, 8N1, as DOS's MODE leaves a port
  bool fifo_on = false;
  uint8_t trigger = 1;
  // Set by a main-flow THR write without the bus lock, read by the device
  // thread's interrupt updates.
  std::atomic<bool> thr_ipending{false};
  uint8_t iir = kIirNone;
  bool irq = false;
  uint8_t msr_seen = 0;  // lines at the last MSR read, for the delta bits

  // What the transport was last told; nothing is told twice.
  uint16_t told_divisor = 0;
  int told_format = -1;
  int told_mcr = -1;

  // Filled by the device thread, emptied by the interrupt routine, both
  // with the bus lock held; rx_count is also read by lock-free LSR reads.
  uint8_t rx[kRxCapacity] = {};
  std::size_t rx_head = 0;
  std::atomic<std::size_t> rx_count{0};
  // End of input or a failed write: no carrier from now on.
  std::atomic<bool> gone{false};

  // The main flow's: only it writes here (an interrupt routine may read
  // LSR, and so tx_len, meanwhile).
  uint8_t tx[kTxCapacity] = {};
  std::atomic<std::size_t> tx_len{0};
};

// The UART answering each block of eight ports from 02E8h up to 03F8h,
// or 0: one subtraction and one look-up for every access.
constexpr uint16_t kLowestBase = 0x2E8;
constexpr std::size_t kBlocks = ((0x3F8 - kLowestBase) >> 3) + 1;
constexpr std::array<uint8_t, kBlocks> kUartOfBlock = [] {
  std::array<uint8_t, kBlocks> t{};
  const uint16_t bases[kUarts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (int com = 1; com <= kUarts; ++com) t[(bases[com - 1] - kLowestBase) >> 3] = static_cast<uint8_t>(com);
  return t;
}();

int uart_at(uint16_t port) {
  unsigned block = (static_cast<unsigned>(port) - kLowestBase) >> 3;  // below the lowest wraps far up
  return block < kBlocks ? kUartOfBlock[block] : 0;
}

struct Uarts {
  Uart port[kUarts];
};
Kept<Uarts> uarts;

Uart& uart(int com) { return uarts->port[com - 1]; }

// The card's interrupt jumper: the line that the door's command line names
// as its non-standard one (a number 1..15 as parameter 2), else the port's
// standard line. The emulated card sits wherever the door expects it.
int parse_line(const String& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return 0;
  long value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9'                 ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
    if (digit < 0) return 0;
    value = value * base + digit;
    if (value > 15) return 0;
  }
  return negative ? 0 : static_cast<int>(value);
}

int wired_line(int com) {
  int n = paramcount() >= 2 ? parse_line(paramstr(2)) : 0;
  return n >= 1 && n <= 15 ? n : kStandardLine[com - 1];
}

std::size_t rx_count(const Uart& u) { return u.rx_count.load(std::memory_order_relaxed); }
std::size_t tx_len(const Uart& u) { return u.tx_len.load(std::memory_order_relaxed); }
bool gone(const Uart& u) { return u.gone.load(std::memory_order_relaxed); }

void update_interrupt(Uart& u) {
  uint8_t id = kIirNone;
  std::size_t waiting = rx_count(u);
  if ((u.ier & kIerRx) && waiting)
    id = u.fifo_on && waiting < u.trigger ? kIirTimeout : kIirRx;
  else if ((u.ier & kIerThre) && u.thr_ipending.load(std::memory_order_relaxed))
    id = kIirThre;
  else if ((u.ier & kIerMsr) && (u.msr_seen & (kMsrDcts | kMsrDdcd)))
    id = kIirModem;
  u.iir = static_cast<uint8_t>(id | (u.fifo_on ? kIirFifo : 0));
  // OUT2 gates the UART's interrupt output onto the bus.
  u.irq = !(id & kIirNone) && (u.mcr & kMcrOut2);
}

int line_format(uint8_t lcr) { return lcr & 0x3F; }

void tell_line(Uart& u) {
  if ((u.lcr & kDlab) || u.divisor == 0) return;
  if (u.divisor == u.told_divisor && line_format(u.lcr) == u.told_format) return;
  u.told_divisor = u.divisor;
  u.told_format = line_format(u.lcr);
  int parity = !(u.lcr & 0x08) ? 0 : (u.lcr & 0x10) ? 1 : 2;  // none, even, odd
  u.transport->set_line(115200u / u.divisor, 5 + (u.lcr & 3), parity, (u.lcr & 0x04) ? 2 : 1);
}

void tell_modem_control(Uart& u) {
  int lines = u.mcr & (kMcrDtr | kMcrRts);
  if (lines == u.told_mcr || !u.modem_lines) return;
  u.told_mcr = lines;
  u.transport->set_modem_control(lines & kMcrDtr, lines & kMcrRts);
}

uint8_t modem_lines(const Uart& u) {
  bool dcd = !gone(u) && u.transport->carrier_detect();
  // A transport without modem lines is always clear to send.
  bool cts = !u.modem_lines || u.transport->clear_to_send();
  return static_cast<uint8_t>((cts ? kMsrCts : 0) | (dcd ? kMsrDcd | kMsrDsr : 0));
}

uint8_t read_msr(Uart& u) {
  uint8_t lines = modem_lines(u);
  uint8_t changed = lines ^ u.msr_seen;
  uint8_t delta =
      static_cast<uint8_t>(((changed & kMsrCts) ? kMsrDcts : 0) | ((changed & kMsrDcd) ? kMsrDdcd : 0));
  u.msr_seen = lines;
  return lines | delta;
}

uint8_t lsr_value(const Uart& u) {
  std::size_t queued = tx_len(u);
  uint8_t lsr = rx_count(u) ? kLsrDr : 0;
  if (queued < kTxCapacity) lsr |= kLsrThre | (queued == 0 ? kLsrTemt : 0);
  return lsr;
}

uint8_t read_lsr(int com, Uart& u) {
  // A full buffer tries the transport again before answering; only the
  // main flow hands output to the transport.
  if (tx_len(u) == kTxCapacity && !in_interrupt_routine()) uart_flush(com);
  return lsr_value(u);
}

uint8_t rx_pop(Uart& u) {
  std::size_t waiting = rx_count(u);
  if (!waiting) return 0;
  uint8_t c = u.rx[u.rx_head];
  u.rx_head = (u.rx_head + 1) % kRxCapacity;
  u.rx_count.store(waiting - 1, std::memory_order_relaxed);
  return c;
}

// Queues a byte; false when the buffer is full after it, and the transport
// has to take some.
bool queue_byte(Uart& u, uint8_t c) {
  std::size_t n = tx_len(u);
  u.tx[n++] = c;
  u.tx_len.store(n, std::memory_order_relaxed);
  u.thr_ipending.store(n < kTxCapacity, std::memory_order_relaxed);
  return n < kTxCapacity;
}

void transmit(int com, Uart& u, uint8_t c) {
  // A caller who has gone takes nothing more; the byte is dropped at once.
  // So is a byte written while the holding register is not empty: it
  // overruns, as on the real part.
  if (gone(u) || tx_len(u) == kTxCapacity) return;
  if (!queue_byte(u, c)) uart_flush(com);
}

void write_fcr(Uart& u, uint8_t v) {
  u.fifo_on = v & kFcrEnable;
  u.trigger = u.fifo_on ? kTriggers[v >> 6] : 1;
  if (v & kFcrClearRx) u.rx_count.store(0, std::memory_order_relaxed);
}

// Interrupt sources that a main-flow access could change without the bus
// lock: with these off, the lock-free paths leave IIR as it is.
constexpr uint8_t kIerTouchedByFastPaths = kIerThre | kIerMsr;

void fast_path_allowed(Uart& u) {
  u.fast_ready = u.attached && !u.failed && !(u.ier & kIerTouchedByFastPaths);
}

}  // namespace

bool uart_decode(uint16_t port, int& com, int& reg) {
  com = uart_at(port);
  reg = port & 7;
  return com != 0;
}

bool uart_attach(int com) {
  Uart& u = uart(com);
  if (u.attached) return !u.failed;
  u.attached = true;
  u.line = wired_line(com);
  u.transport = the_host().open_transport(com);
  if (!u.transport) {
    u.failed = true;
    std::snprintf(u.error, sizeof u.error, "%s", the_host().last_error());
    return false;
  }
  u.modem_lines = u.transport->has_modem_lines();
  fast_path_allowed(u);
  if (u.transport->wants_device_thread()) device_start(com, *u.transport);
  return true;
}

const char* uart_error(int com) { return uart(com).failed ? uart(com).error : nullptr; }

host::Transport* uart_transport(int com) { return uart(com).attached ? uart(com).transport : nullptr; }

uint8_t uart_read(int com, int reg) {
  Uart& u = uart(com);
  // No line behind the card: the bus floats.
  if (!uart_attach(com)) return 0xFF;
  uint8_t v = 0;
  bool dlab = u.lcr & kDlab;
  switch (reg) {
    case kRbrThr:
      v = dlab ? static_cast<uint8_t>(u.divisor & 0xFF) : rx_pop(u);
      break;
    case kIer:
      v = dlab ? static_cast<uint8_t>(u.divisor >> 8) : u.ier;
      break;
    case kIirFcr:
      v = u.iir;
      // Reading the identification of THR empty clears it.
      if ((v & 0x0F) == kIirThre) u.thr_ipending.store(false, std::memory_order_relaxed);
      break;
    case kLcr:
      v = u.lcr;
      break;
    case kMcr:
      v = u.mcr;
      break;
    case kLsr:
      v = read_lsr(com, u);
      break;
    case kMsr:
      v = read_msr(u);
      break;
    default:
      v = u.scr;
      break;
  }
  update_interrupt(u);
  return v;
}

void uart_write(int com, int reg, uint8_t value) {
  Uart& u = uart(com);
  if (!uart_attach(com)) return;
  bool dlab = u.lcr & kDlab;
  switch (reg) {
    case kRbrThr:
      if (dlab)
        u.divisor = static_cast<uint16_t>((u.divisor & 0xFF00) | value);
      else
        transmit(com, u, value);
      break;
    case kIer:
      if (dlab) {
        u.divisor = static_cast<uint16_t>((u.divisor & 0x00FF) | (value << 8));
      } else {
        // Enabling the THRE interrupt with the holding register empty
        // raises it at once, as on the real part.
        if ((value & kIerThre) && !(u.ier & kIerThre) && tx_len(u) < kTxCapacity)
          u.thr_ipending.store(true, std::memory_order_relaxed);
        u.ier = value & 0x0F;
        fast_path_allowed(u);
      }
      break;
    case kIirFcr:
      write_fcr(u, value);
      break;
    case kLcr:
      u.lcr = value;
      tell_line(u);
      break;
    case kMcr:
      // Loopback (bit 4) is kept but not modelled: nothing uses it.
      u.mcr = value & 0x1F;
      tell_modem_control(u);
      break;
    case kScr:
      u.scr = value;
      break;
    default:
      break;  // LSR and MSR are read-only
  }
  update_interrupt(u);
}

bool uart_read_fast(uint16_t port, uint8_t& value) {
  int com = uart_at(port);
  if (com == 0) return false;
  const Uart& u = uart(com);
  if (!u.fast_ready) return false;
  switch (port & 7) {
    case kMcr:
      value = u.mcr;
      return true;
    case kLsr:
      // A full buffer has to try the transport first.
      if (tx_len(u) == kTxCapacity) return false;
      value = lsr_value(u);
      return true;
    case kMsr: {
      // Unchanged lines: no delta bits to report or clear.
      uint8_t lines = modem_lines(u);
      if (lines != u.msr_seen) return false;
      value = lines;
      return true;
    }
    default:
      return false;
  }
}

bool uart_write_fast(uint16_t port, uint8_t value) {
  int com = uart_at(port);
  if (com == 0) return false;
  Uart& u = uart(com);
  if (!u.fast_ready) return false;
  switch (port & 7) {
    case kRbrThr:
      if (u.lcr & kDlab) return false;
      if (gone(u)) return true;  // dropped, as transmit() would
      // The byte that fills the buffer goes the locked way, which flushes.
      if (tx_len(u) + 1 >= kTxCapacity) return false;
      queue_byte(u, value);
      return true;
    case kMcr:
      // The driver sets the same bits before every byte: nothing changes.
      return (value & 0x1F) == u.mcr;
    default:
      return false;
  }
}

void uart_flush(int com) {
  Uart& u = uart(com);
  std::size_t queued = tx_len(u);
  if (!u.transport || queued == 0) return;
  long sent = u.transport->send(u.tx, queued);
  if (sent < 0) {
    // A failed write to a transport that has gone is loss of carrier.
    u.gone.store(true, std::memory_order_relaxed);
    queued = 0;
  } else if (sent > 0) {
    std::size_t n = static_cast<std::size_t>(sent);
    std::memmove(u.tx, u.tx + n, queued - n);
    queued -= n;
  }
  u.tx_len.store(queued, std::memory_order_relaxed);
  u.thr_ipending.store(queued < kTxCapacity, std::memory_order_relaxed);
  update_interrupt(u);
}

bool uart_tx_pending(int com) { return tx_len(uart(com)) != 0; }

std::size_t uart_rx_room(int com) { return kRxCapacity - rx_count(uart(com)); }

void uart_rx_push(int com, const uint8_t* bytes, std::size_t n) {
  Uart& u = uart(com);
  std::size_t waiting = rx_count(u);
  n = std::min(n, kRxCapacity - waiting);
  for (std::size_t i = 0; i < n; ++i) u.rx[(u.rx_head + waiting + i) % kRxCapacity] = bytes[i];
  u.rx_count.store(waiting + n, std::memory_order_relaxed);
  update_interrupt(u);
}

void uart_rx_end(int com) {
  uart(com).gone.store(true, std::memory_order_relaxed);
  update_interrupt(uart(com));
}

bool uart_rx_ended(int com) { return gone(uart(com)); }

bool uart_irq_asserted(int com) { return uart(com).attached && !uart(com).failed && uart(com).irq; }

int uart_irq_line(int com) { return uart(com).line; }

void uart_detach_all() {
  for (Uart& u : uarts->port) {
    std::destroy_at(&u);
    std::construct_at(&u);
  }
}

}  // namespace platform
