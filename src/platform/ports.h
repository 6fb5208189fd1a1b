// I/O ports (the emulated UARTs, interrupt controllers and CGA registers),
// the processor's interrupt flag and the interrupt vector table.
#pragma once

#include <cstdint>

namespace platform {

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);

// Interrupts off and on. Off is a lock that interrupt delivery also takes.
void disable();
void enable();

using InterruptRoutine = void (*)();
InterruptRoutine getvect(int vector);
void setvect(int vector, InterruptRoutine routine);

// Delivers pending received bytes now: used where no device thread runs
// (the scripted host), and harmless otherwise.
void serial_pump();
// Stops device threads and closes transports (end of program).
void serial_shutdown();

}  // namespace platform
