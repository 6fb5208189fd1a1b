// What the emulated serial hardware's parts share inside the platform: the
// UARTs (uart.cpp), the interrupt controllers (pic.cpp), the bus with the
// interrupt flag and the vectors (ports.cpp), and the lines behind the
// UARTs with the taking of interrupts (serial_lines.cpp).
//
// Everything here runs in the program's one flow of control: a UART's
// interrupt routine runs inside it, at a touch of the PC, never beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "platform/ports.h"

namespace platform {

// Port accesses are being recorded (port_trace).
bool bus_traced();

// --- UARTs ----------------------------------------------------------------
constexpr int kUarts = host::kPorts;
// The UART and register that an I/O port addresses; false for other ports.
bool uart_decode(uint16_t port, int& com, int& reg);
uint8_t uart_read(int com, int reg);
void uart_write(int com, int reg, uint8_t value);
// Connects the card's line on first use; false when it could not be.
bool uart_attach(int com);
const char* uart_error(int com);
host::Transport* uart_transport(int com);
// Hands buffered output to the transport.
void uart_flush(int com);
// Bytes written by the driver that the transport has not taken yet.
std::size_t uart_tx_pending(int com);
// Receive side, as the line delivers bytes.
std::size_t uart_rx_room(int com);
void uart_rx_push(int com, const uint8_t* bytes, std::size_t n);
// End of input: nothing more arrives. Output goes on.
void uart_rx_end(int com);
// Nothing more will be received: end of input, or the line has hung up.
bool uart_rx_ended(int com);
// A write failed or the line stalled: nothing is sent any more.
bool uart_hung_up(int com);
// Whether the processor is running an interrupt routine.
bool in_interrupt_routine();
// The UART's interrupt output as the bus sees it (through OUT2).
bool uart_irq_asserted(int com);
// The interrupt line the card is jumpered to.
int uart_irq_line(int com);
// How much the program's own buffer for what COMn receives can still take
// (uart_set_receive_room); SIZE_MAX when the program has not said.
std::size_t uart_program_room(int com);
// Forgets every connection (the transports are closed by the caller).
void uart_detach_all();

// --- Interrupt controllers -----------------------------------------------
uint8_t pic_read(uint16_t port);
void pic_write(uint16_t port, uint8_t value);
// The line may interrupt the processor now: unmasked (with the cascade for
// the second controller's lines) and not already in service.
bool pic_line_open(int line);
void pic_begin_service(int line);
int pic_vector(int line);

// --- The processor (ports.cpp) --------------------------------------------
// The interrupt flag is on, and no interrupt routine is running.
bool interrupts_enabled();
// Runs the routine of the UART's line once if the whole path lets it
// through now: the flag, OUT2, the controller's mask and in-service bits,
// a routine on the vector. Returns whether the routine ran.
bool interrupt_deliver(int com);

// --- Taking interrupts (serial_lines.cpp) ----------------------------------
// (interrupts_touch and interrupts_arm are inline in uart_state.h: the kit
// touched the PC; something may let a raised interrupt through.)
// A touch after something armed the interrupts: delivers the raised ones.
void interrupts_take();
// The kit read the clock (the tick count does every few calls, the time
// of day every time): once it has moved on since the last look, takes
// what the lines have, then delivers the interrupts they raise.
void interrupts_clock_read(uint64_t now_ms);
// Delivers each raised interrupt once, as a processor takes one between
// two instructions.
void interrupts_deliver_raised();

// --- The lines in a wait (serial_lines.cpp) --------------------------------
// The ports whose line has output it has not taken yet.
host::PortSet lines_sending();
// The ports whose line a wait should watch for received bytes: connected,
// not ended, with room to take them.
host::PortSet lines_receiving();
// After a wait: serial_pump, but the lines in quiet, which the wait
// watched and found with nothing to take, are not read.
void lines_pump(host::PortSet quiet);

}  // namespace platform
