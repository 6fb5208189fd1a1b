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
// and THR) have quick paths (uart_state.h).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/host_seam.h"
#include "platform/serial_bus.h"
#include "platform/state.h"
#include "platform/uart_state.h"

namespace platform {
namespace {

// The lines COM1..COM4 raise unless the board says otherwise.
constexpr int kStandardLine[kUarts] = {4, 3, 4, 3};

constexpr uint8_t kTriggers[4] = {1, 4, 8, 14};

// A socket whose send queue stays full makes every byte wait out the whole
// send budget (about 119 s); a line that takes nothing for the host's
// kStalledLineMs with output waiting counts as hung up.
using host::kStalledLineMs;

unsigned bit_of(const Uart& u) { return 1u << (&u - uarts->port); }

void update_interrupt(Uart& u) {
  uint8_t id = NO_INT;
  std::size_t waiting = rx_count(u);
  if ((u.ier & RX_INT) && waiting)
    id = u.fifo_on && waiting < u.trigger ? TIMEOUT_ID : RX_ID;
  else if ((u.ier & THRE_INT) && u.thr_ipending)
    id = THRE_ID;
  else if ((u.ier & MS_INT) && (u.msr_seen & (DCTS | DDCD)))
    id = MS_ID;
  u.iir = static_cast<uint8_t>(id | (u.fifo_on ? FIFOS_ON : 0));
  // OUT2 gates the UART's interrupt output onto the bus.
  u.interrupt_out = !(id & NO_INT) && (u.mcr & MC_INT) && u.attached && u.connected.ok();
  if (u.interrupt_out) {
    uarts->raised |= bit_of(u);
    interrupts_arm();
  } else {
    uarts->raised &= ~bit_of(u);
  }
}

int line_format(uint8_t lcr) { return lcr & LINE_FORMAT; }

void tell_line(Uart& u) {
  if ((u.lcr & DLAB) || u.divisor == 0) return;
  if (u.divisor == u.told_divisor && line_format(u.lcr) == u.told_format) return;
  u.told_divisor = u.divisor;
  u.told_format = line_format(u.lcr);
  int parity = !(u.lcr & PARITY_ON) ? 0 : (u.lcr & EVEN_PARITY_BIT) ? 1 : 2;  // none, even, odd
  u.transport->set_line(115200u / u.divisor, 5 + (u.lcr & WORD_LENGTH), parity, (u.lcr & TWO_STOP) ? 2 : 1);
}

void tell_modem_control(Uart& u) {
  int lines = u.mcr & (DTR | RTS);
  if (lines == u.told_mcr || !u.modem_lines) return;
  u.told_mcr = lines;
  u.transport->set_modem_control(lines & DTR, lines & RTS);
}

uint8_t read_msr(Uart& u) {
  if (u.modem_lines) modem_lines_read();
  uint8_t lines = modem_lines(u);
  uint8_t changed = lines ^ u.msr_seen;
  uint8_t delta = static_cast<uint8_t>(((changed & CTS) ? DCTS : 0) | ((changed & DCD) ? DDCD : 0));
  u.msr_seen = lines;
  return lines | delta;
}

uint8_t read_lsr(int com, Uart& u) {
  // A full buffer tries the transport again before answering, but not from
  // inside an interrupt routine: output is sent at the kit's touches.
  if (tx_len(u) == kTxCapacity && !in_interrupt_routine()) uart_flush(com);
  return lsr_value(u);
}

uint8_t rx_pop(Uart& u) {
  std::size_t waiting = rx_count(u);
  if (!waiting) return 0;
  uint8_t c = u.rx[u.rx_head];
  u.rx_head = (u.rx_head + 1) % kRxCapacity;
  u.rx_count = waiting - 1;
  return c;
}

void transmit(int com, Uart& u, uint8_t c) {
  // A line that has hung up takes nothing more; the byte is dropped at
  // once. So is a byte written while the holding register is not empty: it
  // overruns, as on the real part. End of input alone stops nothing here.
  if (gone(u) || tx_len(u) == kTxCapacity) return;
  if (!queue_byte(u, c)) uart_flush(com);
}

// Whether the line has taken no byte for kStalledLineMs of the door's
// clock while output waited for it. A slow reader takes some bytes now and
// then and is never cut off; under an XOFF hold the door sends nothing, so
// nothing waits for the line.
bool line_stalled(Uart& u, bool took_some) {
  uint64_t now = the_host().monotonic_ms();
  if (took_some || !u.output_waiting) {
    u.last_taken_ms = now;
    return false;
  }
  return now - u.last_taken_ms >= kStalledLineMs;
}

void write_fcr(Uart& u, uint8_t v) {
  u.fifo_on = v & FIFO_ENABLE;
  u.trigger = u.fifo_on ? kTriggers[v >> FIFO_TRIGGER_SHIFT] : 1;
  if (v & FIFO_CLEAR_RX) u.rx_count = 0;
}

// Interrupt sources that a quick access could change: with these off, the
// quick paths leave IIR as it is.
constexpr uint8_t kIerTouchedByQuickPaths = THRE_INT | MS_INT;

// Sets whether the quick paths apply to the UART, after anything they
// depend on changed. Besides a connected
// line without the interrupts they would have to update, they need the
// divisor latch closed (THR is then the holding register) and a line that
// has neither hung up nor ended its input, so that THR and MSR have
// nothing to decide there: a byte is queued, and the lines are up.
void quick_path_allowed(int com, Uart& u) {
  bool allowed = u.attached && u.connected.ok() && !(u.ier & kIerTouchedByQuickPaths) && !bus_traced() &&
                 !(u.lcr & DLAB) && !gone(u) && !input_ended(u);
  uarts->quick[block_of(kBases[com - 1])] = allowed ? &u : nullptr;
}

}  // namespace

Kept<Uarts> uarts;

uint8_t modem_lines(const Uart& u) {
  // A modem drops its carrier after the caller's last keys, not before
  // them: bytes that came before the end of input are read first.
  bool input_left = !input_ended(u) || rx_count(u) > 0;
  // A line without modem lines loses its carrier only as the UART hears:
  // by a failed write (gone); its transport is not asked on every read,
  // which the driver makes for every byte it sends.
  bool dcd = !gone(u) && input_left && (!u.modem_lines || u.transport->carrier_detect());
  // A transport without modem lines is always clear to send; so is a line
  // that has hung up, where nothing waits for the transmitter any more.
  bool cts = gone(u) || !u.modem_lines || u.transport->clear_to_send();
  return static_cast<uint8_t>((cts ? CTS : 0) | (dcd ? DCD | DSR : 0));
}

bool uart_decode(uint16_t port, int& com, int& reg) {
  com = uart_at(port);
  reg = port & 7;
  return com != 0;
}

bool uart_attach(int com) {
  Uart& u = uart(com);
  if (u.attached) return u.connected.ok();
  u.attached = true;
  u.connected = the_host().open_transport(com, u.transport);
  if (!u.connected.ok()) {
    u.transport = nullptr;
    return false;
  }
  u.modem_lines = u.transport->has_modem_lines();
  quick_path_allowed(com, u);
  return true;
}

const char* uart_error(int com) {
  const Uart& u = uart(com);
  return u.attached && !u.connected.ok() ? u.connected.message().c_str() : nullptr;
}

host::Transport* uart_transport(int com) { return uart(com).attached ? uart(com).transport : nullptr; }

uint8_t uart_read(int com, int reg) {
  Uart& u = uart(com);
  // No line behind the card: the bus floats.
  if (!uart_attach(com)) return 0xFF;
  uint8_t v = 0;
  bool dlab = u.lcr & DLAB;
  switch (reg) {
    case RX:
      v = dlab ? static_cast<uint8_t>(u.divisor & 0xFF) : rx_pop(u);
      break;
    case IER:
      v = dlab ? static_cast<uint8_t>(u.divisor >> 8) : u.ier;
      break;
    case IIR:
      v = u.iir;
      // Reading the identification of THR empty clears it.
      if ((v & INT_ID_MASK) == THRE_ID) u.thr_ipending = false;
      break;
    case LCR:
      v = u.lcr;
      break;
    case MCR:
      v = u.mcr;
      break;
    case LSR:
      v = read_lsr(com, u);
      break;
    case MSR:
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
  bool dlab = u.lcr & DLAB;
  switch (reg) {
    case TX:
      if (dlab)
        u.divisor = static_cast<uint16_t>((u.divisor & 0xFF00) | value);
      else
        transmit(com, u, value);
      break;
    case IER:
      if (dlab) {
        u.divisor = static_cast<uint16_t>((u.divisor & 0x00FF) | (value << 8));
      } else {
        // Enabling the THRE interrupt with the holding register empty
        // raises it at once, as on the real part.
        if ((value & THRE_INT) && !(u.ier & THRE_INT) && tx_len(u) < kTxCapacity) u.thr_ipending = true;
        u.ier = value & IER_BITS;
        quick_path_allowed(com, u);
      }
      break;
    case FCR:
      write_fcr(u, value);
      break;
    case LCR:
      u.lcr = value;
      tell_line(u);
      quick_path_allowed(com, u);
      break;
    case MCR:
      // LOOPBACK is kept but not modelled: nothing uses it.
      u.mcr = value & MCR_BITS;
      tell_modem_control(u);
      break;
    case SCR:
      u.scr = value;
      break;
    default:
      break;  // LSR and MSR are read-only
  }
  update_interrupt(u);
}

void uart_flush(int com) {
  Uart& u = uart(com);
  std::size_t queued = tx_len(u);
  if (!u.transport || queued == 0) return;
  long sent = u.transport->send(u.tx, queued);
  // A failed write, or a line that takes nothing at all while output
  // waits, is a caller who has hung up: loss of carrier.
  if (sent < 0 || line_stalled(u, sent > 0)) {
    u.gone = true;
    quick_path_allowed(com, u);
    queued = 0;
  } else if (sent > 0) {
    std::size_t n = static_cast<std::size_t>(sent);
    std::memmove(u.tx, u.tx + n, queued - n);
    queued -= n;
  }
  u.tx_len = queued;
  u.output_waiting = queued > 0;
  u.thr_ipending = queued < kTxCapacity;
  update_interrupt(u);
}

std::size_t uart_tx_pending(int com) { return tx_len(uart(com)); }

std::size_t uart_rx_room(int com) { return kRxCapacity - rx_count(uart(com)); }

void uart_rx_push(int com, const uint8_t* bytes, std::size_t n) {
  Uart& u = uart(com);
  std::size_t waiting = rx_count(u);
  n = std::min(n, kRxCapacity - waiting);
  for (std::size_t i = 0; i < n; ++i) u.rx[(u.rx_head + waiting + i) % kRxCapacity] = bytes[i];
  u.rx_count = waiting + n;
  update_interrupt(u);
}

void uart_rx_end(int com) {
  uart(com).input_ended = true;
  quick_path_allowed(com, uart(com));
  update_interrupt(uart(com));
}

bool uart_rx_ended(int com) { return input_ended(uart(com)) || gone(uart(com)); }

bool uart_hung_up(int com) { return gone(uart(com)); }

bool uart_irq_asserted(int com) {
  return uart(com).attached && uart(com).connected.ok() && uart(com).interrupt_out;
}

int uart_irq_line(int com) {
  int line = uart(com).line;
  return line != 0 ? line : kStandardLine[com - 1];
}

void uart_set_irq_line(int com, int line) {
  if (!host::is_port(com)) return;
  uart(com).line = line >= 1 && line <= 15 ? line : 0;
}

void uart_set_receive_room(uint16_t base, std::size_t (*room)()) {
  int com, reg;
  if (uart_decode(base, com, reg)) uart(com).program_room = room;
}

std::size_t uart_program_room(int com) {
  const Uart& u = uart(com);
  return u.program_room ? u.program_room() : SIZE_MAX;
}

void uart_quick_paths_again() {
  for (int com = 1; com <= kUarts; ++com) quick_path_allowed(com, uart(com));
}

void uart_detach_all() {
  std::destroy_at(&*uarts);
  std::construct_at(&*uarts);
}

}  // namespace platform
