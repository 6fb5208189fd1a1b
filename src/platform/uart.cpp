// The emulated 8250/16550 UARTs of COM1..COM4, modelled as register reads
// and writes with their side effects, over a host transport. Register
// writes become host actions: the divisor and line control set the line's
// speed and format, DTR and RTS the modem-control lines; the modem status
// register reads the transport's DCD and CTS. Only changes reach the host,
// so the driver's MCR write before every byte costs nothing. Transmitted
// bytes gather in a buffer (THRE reflects its room) and go to the
// transport in batches, so output is not a system call per byte.
#include <algorithm>
#include <cstdio>
#include <cstring>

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
  int line = 0;

  uint8_t ier = 0, lcr = 0x03, mcr = 0, scr = 0;
  uint16_t divisor = 12;  // 9600 bit/s, 8N1, as DOS's MODE leaves a port
  bool fifo_on = false;
  uint8_t trigger = 1;
  bool thr_ipending = false;
  uint8_t iir = kIirNone;
  bool irq = false;
  uint8_t msr_seen = 0;  // lines at the last MSR read, for the delta bits

  // What the transport was last told; nothing is told twice.
  uint16_t told_divisor = 0;
  int told_format = -1;
  int told_mcr = -1;

  uint8_t rx[kRxCapacity] = {};
  std::size_t rx_head = 0, rx_count = 0;
  bool gone = false;  // end of input or a failed write: no carrier from now on

  uint8_t tx[kTxCapacity] = {};
  std::size_t tx_len = 0;
};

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

void update_interrupt(Uart& u) {
  uint8_t id = kIirNone;
  if ((u.ier & kIerRx) && u.rx_count)
    id = u.fifo_on && u.rx_count < u.trigger ? kIirTimeout : kIirRx;
  else if ((u.ier & kIerThre) && u.thr_ipending)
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
  if (lines == u.told_mcr || !u.transport->has_modem_lines()) return;
  u.told_mcr = lines;
  u.transport->set_modem_control(lines & kMcrDtr, lines & kMcrRts);
}

uint8_t modem_lines(Uart& u) {
  bool dcd = !u.gone && u.transport->carrier_detect();
  // A transport without modem lines is always clear to send.
  bool cts = !u.transport->has_modem_lines() || u.transport->clear_to_send();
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

uint8_t read_lsr(int com, Uart& u) {
  // A full buffer tries the transport again before answering.
  if (u.tx_len == kTxCapacity) uart_flush(com);
  uint8_t lsr = u.rx_count ? kLsrDr : 0;
  if (u.tx_len < kTxCapacity) lsr |= kLsrThre | (u.tx_len == 0 ? kLsrTemt : 0);
  return lsr;
}

uint8_t rx_pop(Uart& u) {
  if (!u.rx_count) return 0;
  uint8_t c = u.rx[u.rx_head];
  u.rx_head = (u.rx_head + 1) % kRxCapacity;
  --u.rx_count;
  return c;
}

void transmit(int com, Uart& u, uint8_t c) {
  // A caller who has gone takes nothing more; the byte is dropped at once.
  if (u.gone) return;
  u.tx[u.tx_len++] = c;
  if (u.tx_len == kTxCapacity) uart_flush(com);
  u.thr_ipending = u.tx_len < kTxCapacity;
}

void write_fcr(Uart& u, uint8_t v) {
  u.fifo_on = v & kFcrEnable;
  u.trigger = u.fifo_on ? kTriggers[v >> 6] : 1;
  if (v & kFcrClearRx) u.rx_count = 0;
}

}  // namespace

bool uart_decode(uint16_t port, int& com, int& reg) {
  switch (port & ~7u) {
    case 0x3F8:
      com = 1;
      break;
    case 0x2F8:
      com = 2;
      break;
    case 0x3E8:
      com = 3;
      break;
    case 0x2E8:
      com = 4;
      break;
    default:
      return false;
  }
  reg = port & 7;
  return true;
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
      if ((v & 0x0F) == kIirThre) u.thr_ipending = false;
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
        if ((value & kIerThre) && !(u.ier & kIerThre) && u.tx_len < kTxCapacity) u.thr_ipending = true;
        u.ier = value & 0x0F;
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

void uart_flush(int com) {
  Uart& u = uart(com);
  if (!u.transport || u.tx_len == 0) return;
  long sent = u.transport->send(u.tx, u.tx_len);
  if (sent < 0) {
    // A failed write to a transport that has gone is loss of carrier.
    u.gone = true;
    u.tx_len = 0;
  } else if (sent > 0) {
    std::size_t n = static_cast<std::size_t>(sent);
    std::memmove(u.tx, u.tx + n, u.tx_len - n);
    u.tx_len -= n;
  }
  u.thr_ipending = u.tx_len < kTxCapacity;
  update_interrupt(u);
}

bool uart_tx_pending(int com) { return uart(com).tx_len != 0; }

std::size_t uart_rx_room(int com) { return kRxCapacity - uart(com).rx_count; }

void uart_rx_push(int com, const uint8_t* bytes, std::size_t n) {
  Uart& u = uart(com);
  n = std::min(n, kRxCapacity - u.rx_count);
  for (std::size_t i = 0; i < n; ++i) u.rx[(u.rx_head + u.rx_count + i) % kRxCapacity] = bytes[i];
  u.rx_count += n;
  update_interrupt(u);
}

void uart_rx_end(int com) {
  uart(com).gone = true;
  update_interrupt(uart(com));
}

bool uart_rx_ended(int com) { return uart(com).gone; }

bool uart_irq_asserted(int com) { return uart(com).attached && !uart(com).failed && uart(com).irq; }

int uart_irq_line(int com) { return uart(com).line; }

void uart_detach_all() {
  for (Uart& u : uarts->port) u = Uart{};
}

}  // namespace platform
