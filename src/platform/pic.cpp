// The two cascaded 8259 interrupt controllers of an AT: mask registers,
// in-service bits, and the non-specific end-of-interrupt command. Lines 0-7
// belong to the first controller (vectors 08h-0Fh), lines 8-15 to the
// second (vectors 70h-77h), which reaches the processor through line 2.
#include "platform/serial_bus.h"
#include "platform/serial_reg.h"
#include "platform/state.h"

namespace platform {
namespace {

constexpr int kCascadeLine = 2;

struct Controller {
  uint8_t imr;
  uint8_t isr = 0;
};

struct Pics {
  // As a PC's BIOS leaves them: timer, keyboard, cascade and the disk
  // lines open, the serial and printer lines masked.
  Controller first{0xB8};
  Controller second{0x8D};
};
Kept<Pics> pics;

Controller& controller_of_port(uint16_t port) { return (port & 0x80) ? pics->second : pics->first; }

// A non-specific EOI ends the highest-priority line in service.
void end_of_interrupt(Controller& c) {
  for (int bit = 0; bit < 8; ++bit) {
    if (c.isr & (1u << bit)) {
      c.isr = static_cast<uint8_t>(c.isr & ~(1u << bit));
      return;
    }
  }
}

bool open_on(const Controller& c, int bit) { return !(c.imr & (1u << bit)) && !(c.isr & (1u << bit)); }

}  // namespace

uint8_t pic_read(uint16_t port) {
  Controller& c = controller_of_port(port);
  // The command port reads the in-service register, as after OCW3 "read ISR".
  return (port & 1) ? c.imr : c.isr;
}

void pic_write(uint16_t port, uint8_t value) {
  Controller& c = controller_of_port(port);
  if (port & 1) {
    c.imr = value;
  } else if (value == serial_reg::EOI) {
    end_of_interrupt(c);
  }
  // Initialisation words and other commands are not modelled: nothing in
  // the system reprograms the controllers.
}

bool pic_line_open(int line) {
  if (line < 8) return open_on(pics->first, line);
  return open_on(pics->second, line - 8) && open_on(pics->first, kCascadeLine);
}

void pic_begin_service(int line) {
  if (line < 8) {
    pics->first.isr = static_cast<uint8_t>(pics->first.isr | (1u << line));
  } else {
    pics->second.isr = static_cast<uint8_t>(pics->second.isr | (1u << (line - 8)));
    pics->first.isr = static_cast<uint8_t>(pics->first.isr | (1u << kCascadeLine));
  }
}

int pic_vector(int line) { return serial_reg::line_vector(line); }

}  // namespace platform
