// The I/O bus of the emulated PC: port reads and writes go to the UARTs,
// the interrupt controllers or the CGA registers; the interrupt flag is a
// lock that interrupt delivery also takes; the interrupt vector table holds
// the routines the processor runs for a numbered interrupt.
//
// The main flow turns the flag off and on around every byte it sends, and
// taking a lock each time would cost more than the rest of the byte. So
// the main flow keeps the lock across enable() while no device thread asks
// for it: disable() and enable() then only change the flag's state. A
// device thread that finds the lock kept says so (flag_wanted) and waits;
// the main flow gives the lock back at its next enable() that sees this,
// and before every wait of its own.
#include "platform/ports.h"

#include <cstdint>
#include <mutex>

#include "platform/console.h"
#include "platform/serial_bus.h"
#include "platform/state.h"
#include "platform/uart_state.h"

namespace platform {
namespace {

constexpr std::size_t kTraceCapacity = 8192;

struct Bus {
  BusLock lock;
  BusLock interrupt_flag;
  // The main flow holds interrupt_flag with its interrupts on (only the
  // main flow reads or writes this).
  bool main_keeps_flag = false;
  // A device thread waits for interrupt_flag (set with the bus lock held).
  std::atomic<bool> flag_wanted{false};
  InterruptRoutine vectors[256] = {};
  uint8_t cga_mode = kCgaModeColourText;
  uint8_t cga_status = 0;
  std::atomic<bool> tracing{false};
  std::size_t trace_len = 0;
  PortAccess trace[kTraceCapacity] = {};
};
Kept<Bus> bus;

// This thread's interrupt flag: on; off by disable(); or off because it is
// running a delivered interrupt (where enable() cannot release the lock).
enum class Flag { on, disabled, in_interrupt };
thread_local Flag flag = Flag::on;

bool is_pic_port(uint16_t port) {
  using namespace serial_reg;
  return port == ICR || port == IMR || port == ICR2 || port == IMR2;
}

void trace(PortEvent e, uint16_t port, uint8_t value) {
  if (bus->tracing.load(std::memory_order_relaxed) && bus->trace_len < kTraceCapacity)
    bus->trace[bus->trace_len++] = {e, port, value};
}

uint8_t read_port(uint16_t port) {
  int com, reg;
  if (uart_decode(port, com, reg)) {
    uint8_t v = uart_read(com, reg);
    if (reg == serial_reg::RX) device_kick();  // room for the line to deliver more
    return v;
  }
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
    device_kick();
  } else if (is_pic_port(port)) {
    pic_write(port, value);
    device_kick();
  } else if (port == kCgaMode) {
    bus->cga_mode = value;
  }
}

}  // namespace

BusLock& bus_lock() { return bus->lock; }

bool bus_traced() { return bus->tracing.load(std::memory_order_relaxed); }

bool in_interrupt_routine() { return flag == Flag::in_interrupt; }

// The locked ways stay out of line, so the lock-free paths cost a call and
// a few tests.
[[gnu::noinline]] uint8_t inportb_locked(uint16_t port) {
  std::lock_guard<BusLock> g(bus->lock);
  uint8_t v = read_port(port);
  trace(PortEvent::read, port, v);
  return v;
}

[[gnu::noinline]] void outportb_locked(uint16_t port, uint8_t value) {
  std::lock_guard<BusLock> g(bus->lock);
  trace(PortEvent::write, port, value);
  write_port(port, value);
}

// Outside an interrupt routine the UARTs' lock-free paths apply (the
// UARTs turn them off while the bus is traced).
uint8_t inportb(uint16_t port) {
  if (flag != Flag::in_interrupt) [[likely]] {
    int fast = uart_read_fast(port);
    if (fast >= 0) [[likely]]
      return static_cast<uint8_t>(fast);
  }
  return inportb_locked(port);
}

void outportb(uint16_t port, uint8_t value) {
  if (flag != Flag::in_interrupt && uart_write_fast(port, value)) [[likely]]
    return;
  outportb_locked(port, value);
}

[[gnu::noinline]] void trace_flag(PortEvent e) {
  std::lock_guard<BusLock> g(bus->lock);
  trace(e, 0, 0);
}

// The ways of disable() and enable() that take or give back the lock, or
// trace: out of line, so that the main flow's usual turn of the flag, off
// and on again around a byte with the lock kept, is a few instructions.
[[gnu::noinline]] void disable_taking_lock() {
  if (flag == Flag::on) {
    if (!bus->main_keeps_flag) {
      bus->interrupt_flag.lock();
      bus->main_keeps_flag = true;
    }
    flag = Flag::disabled;
  }
  if (bus->tracing.load(std::memory_order_relaxed)) trace_flag(PortEvent::cli);
}

[[gnu::noinline]] void enable_giving_back() {
  if (bus->tracing.load(std::memory_order_relaxed)) trace_flag(PortEvent::sti);
  if (flag == Flag::disabled) {
    flag = Flag::on;
    if (bus->flag_wanted.load(std::memory_order_relaxed)) give_back_interrupt_flag();
  }
}

void disable() {
  if (flag == Flag::on && bus->main_keeps_flag && !bus->tracing.load(std::memory_order_relaxed)) [[likely]] {
    flag = Flag::disabled;
    return;
  }
  disable_taking_lock();
}

void enable() {
  if (flag == Flag::disabled && !bus->tracing.load(std::memory_order_relaxed) &&
      !bus->flag_wanted.load(std::memory_order_relaxed)) [[likely]] {
    flag = Flag::on;
    return;
  }
  enable_giving_back();
}

void give_back_interrupt_flag() {
  if (flag != Flag::on || !bus->main_keeps_flag) return;
  // With the bus lock held: a device thread tests for the lock and starts
  // waiting under it, so the kick cannot come in between.
  std::lock_guard<BusLock> g(bus->lock);
  bus->main_keeps_flag = false;
  bus->flag_wanted.store(false, std::memory_order_relaxed);
  bus->interrupt_flag.unlock();
  device_kick();
}

bool interrupt_flag_take() {
  if (bus->interrupt_flag.try_lock()) return true;
  bus->flag_wanted.store(true, std::memory_order_relaxed);
  return false;
}

InterruptRoutine getvect(int vector) {
  std::lock_guard<BusLock> g(bus->lock);
  return bus->vectors[vector & 0xFF];
}

void setvect(int vector, InterruptRoutine routine) {
  std::lock_guard<BusLock> g(bus->lock);
  trace(PortEvent::setvect, static_cast<uint16_t>(vector & 0xFF), routine ? 1 : 0);
  bus->vectors[vector & 0xFF] = routine;
  device_kick();
}

InterruptRoutine vector_routine(int vector) { return bus->vectors[vector & 0xFF]; }

bool interrupt_path_open(int com) {
  int line = uart_irq_line(com);
  return uart_irq_asserted(com) && pic_line_open(line) && bus->vectors[pic_vector(line)];
}

namespace {

// Runs the routine of the UART's line once, the interrupt flag held.
bool run_interrupt(int com) {
  InterruptRoutine routine;
  {
    std::lock_guard<BusLock> g(bus->lock);
    if (!interrupt_path_open(com)) return false;
    int line = uart_irq_line(com);
    routine = bus->vectors[pic_vector(line)];
    pic_begin_service(line);
  }
  struct InInterrupt {
    InInterrupt() { flag = Flag::in_interrupt; }
    ~InInterrupt() { flag = Flag::on; }
  } in_interrupt;
  routine();
  return true;
}

}  // namespace

bool interrupt_deliver(int com) {
  if (flag != Flag::on) return false;
  // The main flow's own pump may hold the flag already.
  if (bus->main_keeps_flag) return run_interrupt(com);
  bool ran;
  {
    std::lock_guard<BusLock> interrupts_off(bus->interrupt_flag);
    ran = run_interrupt(com);
  }
  // A device thread that found the flag taken meanwhile waits for a kick;
  // it tests and waits with the bus lock held, so this cannot miss it.
  if (bus->flag_wanted.load(std::memory_order_relaxed)) {
    std::lock_guard<BusLock> g(bus->lock);
    bus->flag_wanted.store(false, std::memory_order_relaxed);
    device_kick();
  }
  return ran;
}

bool interrupt_deliver_taken(int com) {
  std::lock_guard<BusLock> interrupts_off(bus->interrupt_flag, std::adopt_lock);
  return run_interrupt(com);
}

void port_trace(bool on) {
  std::lock_guard<BusLock> g(bus->lock);
  bus->tracing = on;
  bus->trace_len = 0;
  uart_fast_paths_again();
}

std::size_t port_trace_size() { return bus->trace_len; }
const PortAccess& port_trace_at(std::size_t i) { return bus->trace[i]; }

}  // namespace platform
