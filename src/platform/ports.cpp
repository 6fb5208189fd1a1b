// Placeholder until this part is built.
#include "platform/ports.h"
namespace platform {
uint8_t inportb(uint16_t) { return 0xFF; }
void outportb(uint16_t, uint8_t) {}
void disable() {}
void enable() {}
InterruptRoutine getvect(int) { return nullptr; }
void setvect(int, InterruptRoutine) {}
void serial_pump() {}
void serial_shutdown() {}
}
