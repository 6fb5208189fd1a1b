// The I/O bus of the emulated PC: port reads and writes go to the UARTs,
// the interrupt controllers or the CGA registers; the processor's
// interrupt flag; the interrupt vector table that holds the routine the
// processor runs for a numbered interrupt.
//
// There is one flow of control, as on the PC. A UART's interrupt is taken
// by that flow at the points where the kit touches the PC (each port access
// here, enable(), the clock and every wait), the way a processor takes an
// interrupt between two instructions (serial_lines.cpp).
#include "platform/ports.h"

#include <cstdint>

#include "platform/console.h"
#include "platform/serial_bus.h"
#include "platform/state.h"
#include "platform/uart_state.h"

namespace platform {
namespace {

constexpr std::size_t kTraceCapacity = 8192;

// The processor's interrupt flag: on; off by disable(); or off because the
// processor is running an interrupt routine.
enum class Flag : uint8_t { on, disabled, in_interrupt };

struct Bus {
  Flag flag = Flag::on;
  InterruptRoutine vectors[256] = {};
  uint8_t cga_mode = kCgaModeColourText;
  uint8_t cga_status = 0;
  bool tracing = false;
  std::size_t trace_len = 0;
  PortAccess trace[kTraceCapacity] = {};
};
Kept<Bus> bus;

bool is_pic_port(uint16_t port) {
  using namespace serial_reg;
  return port == ICR || port == IMR || port == ICR2 || port == IMR2;
}

void trace(PortEvent e, uint16_t port, uint8_t value) {
  if (bus->tracing && bus->trace_len < kTraceCapacity) bus->trace[bus->trace_len++] = {e, port, value};
}

uint8_t read_port(uint16_t port) {
  int com, reg;
  if (uart_decode(port, com, reg)) return uart_read(com, reg);
  if (is_pic_port(port)) return pic_read(port);
  // The CGA status toggles retrace (and display enable) on every read, so
  // a snow guard's wait for either edge ends at once.
  if (port == kCgaStatus) return bus->cga_status ^= kCgaVerticalRetrace | 0x01;
  if (port == kCgaMode) return bus->cga_mode;
  return 0xFF;  // nothing answers: the bus floats
}

void write_port(uint16_t port, uint8_t value) {
  int com, reg;
  if (uart_decode(port, com, reg)) {
    uart_write(com, reg, value);
  } else if (is_pic_port(port)) {
    pic_write(port, value);
    interrupts_arm();  // an unmasked line, or an end of interrupt
  } else if (port == kCgaMode) {
    bus->cga_mode = value;
  }
}

// After each access the processor may take an interrupt, as between two
// instructions.
[[gnu::always_inline]] inline void after_access() { interrupts_touch(); }

}  // namespace

bool bus_traced() { return bus->tracing; }

bool in_interrupt_routine() { return bus->flag == Flag::in_interrupt; }

bool interrupts_enabled() { return bus->flag == Flag::on; }

[[gnu::noinline]] uint8_t inportb_decoded(uint16_t port) {
  uint8_t v = read_port(port);
  trace(PortEvent::read, port, v);
  return v;
}

[[gnu::noinline]] void outportb_decoded(uint16_t port, uint8_t value) {
  trace(PortEvent::write, port, value);
  write_port(port, value);
}

// The registers the driver touches for every byte it sends have quick
// paths (uart_state.h); the rest are decoded out of line.
uint8_t inportb(uint16_t port) {
  int quick = uart_read_quick(port);
  uint8_t v = quick >= 0 ? static_cast<uint8_t>(quick) : inportb_decoded(port);
  after_access();
  return v;
}

void outportb(uint16_t port, uint8_t value) {
  if (!uart_write_quick(port, value)) outportb_decoded(port, value);
  after_access();
}

void disable() {
  if (bus->flag == Flag::on) bus->flag = Flag::disabled;
  if (bus->tracing) [[unlikely]]
    trace(PortEvent::cli, 0, 0);
}

void enable() {
  if (bus->tracing) [[unlikely]]
    trace(PortEvent::sti, 0, 0);
  if (bus->flag != Flag::disabled) return;
  bus->flag = Flag::on;
  // An interrupt held while the flag was off is taken now.
  if (uart_interrupts_raised()) [[unlikely]]
    interrupts_deliver_raised();
}

InterruptRoutine getvect(int vector) { return bus->vectors[vector & 0xFF]; }

void setvect(int vector, InterruptRoutine routine) {
  trace(PortEvent::setvect, static_cast<uint16_t>(vector & 0xFF), routine ? 1 : 0);
  bus->vectors[vector & 0xFF] = routine;
  interrupts_arm();
}

bool interrupt_deliver(int com) {
  if (bus->flag != Flag::on) return false;
  int line = uart_irq_line(com);
  if (!uart_irq_asserted(com) || !pic_line_open(line)) return false;
  InterruptRoutine routine = bus->vectors[pic_vector(line)];
  if (!routine) return false;
  pic_begin_service(line);
  struct InInterrupt {
    InInterrupt() { bus->flag = Flag::in_interrupt; }
    ~InInterrupt() { bus->flag = Flag::on; }
  } in_interrupt;
  routine();
  return true;
}

void port_trace(bool on) {
  bus->tracing = on;
  bus->trace_len = 0;
  uart_quick_paths_again();
}

std::size_t port_trace_size() { return bus->trace_len; }
const PortAccess& port_trace_at(std::size_t i) { return bus->trace[i]; }

}  // namespace platform
