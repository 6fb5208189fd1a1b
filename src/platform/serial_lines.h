// The serial lines behind the emulated UARTs: handing buffered output to
// them, taking what they have received where no device thread does, and
// sending what is left at the end before they close.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

namespace platform {

// Hands buffered output to the lines, then takes what they have received
// and delivers its interrupts now: where no device thread runs (the
// scripted host), and after every wait, which also ends for a line's bytes.
// The lines in quiet_lines (bit 0 for COM1), which the wait watched and
// found with nothing to take, are not read.
void serial_pump(unsigned quiet_lines = 0);
// The ports whose line a wait should watch for received bytes (bit 0 for
// COM1): connected, not ended, with room to take them. Called as the wait
// begins: what arrives on the lines the wait watches is left to the main
// flow, which takes it in its serial_pump after the wait.
unsigned serial_receiving();
// Hands buffered output to the lines now, and nothing else. Returns the
// ports whose line did not take all of it (bit 0 for COM1).
unsigned serial_flush();
// Stops device threads, sends what is still buffered for as long as each
// line takes it, and closes the transports (end of program).
void serial_shutdown();

// Why the line behind the UART at this I/O address could not be connected,
// or nullptr when it is connected (or no UART lives there). The first look
// connects it, as the first access to the card's registers would.
const char* uart_open_error(uint16_t base);

// Whether the sysop named the line behind COMn, which then wins over
// anything a drop file says.
bool line_named_by_sysop(int com);
// The line a drop file hands over for COMn ("telnet:5", "fd:5", "stdio"),
// taken when the port opens unless the sysop named one.
void offer_line(int com, const String& spec);

}  // namespace platform
