// I/O ports (the emulated UARTs, interrupt controllers and CGA registers),
// the processor's interrupt flag and the interrupt vector table. The lines
// behind the UARTs are in serial_lines.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);

// Interrupts off and on: the processor's interrupt flag. An interrupt
// raised while it is off is taken at enable().
void disable();
void enable();

// The board's setting of a serial card's interrupt jumper: the UART of
// COMn raises interrupt line `line` (1..15); 0, or any other value, puts
// it back on its port's standard line (COM1 and COM3 on 4, COM2 and COM4
// on 3). A card keeps its line until the program ends.
void uart_set_irq_line(int com, int line);

using InterruptRoutine = void (*)();
InterruptRoutine getvect(int vector);
void setvect(int vector, InterruptRoutine routine);

// A record of port accesses, the interrupt flag and vector changes, kept
// while tracing is on (for tests of register sequences).
enum class PortEvent : uint8_t { read, write, cli, sti, setvect };
struct PortAccess {
  PortEvent event;
  uint16_t port;  // the vector number for setvect
  uint8_t value;
  bool operator==(const PortAccess&) const = default;
};
void port_trace(bool on);
std::size_t port_trace_size();
const PortAccess& port_trace_at(std::size_t i);

}  // namespace platform
