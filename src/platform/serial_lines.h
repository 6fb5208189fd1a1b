// The serial lines behind the emulated UARTs: handing buffered output to
// them, taking what they have received, and sending what is left at the
// end before they close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pstring.h"

namespace platform {

// Hands buffered output to the lines, then takes what they have received
// (as far as there is room for it) and delivers its interrupts now, as
// after every wait.
void serial_pump();
// Hands buffered output to the lines now, and nothing else.
void serial_flush();
// Sends what is still buffered for as long as each line takes it, and
// closes the transports (end of program).
void serial_shutdown();

// The program's own buffer for what the UART at this I/O address receives:
// `room` answers how much more it can take now. A line that pushes back on
// its sender (a socket, a pty) is read no further than that, so what the
// program has no room for waits in the kernel, and the sender with it.
// nullptr: no limit but the FIFO's.
void uart_set_receive_room(uint16_t base, std::size_t (*room)());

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
