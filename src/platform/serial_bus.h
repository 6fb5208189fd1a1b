// What the emulated serial hardware's parts share inside the platform: the
// UARTs (uart.cpp), the interrupt controllers (pic.cpp), the bus with its
// interrupt delivery (ports.cpp) and the device threads (serial_device.cpp).
//
// One lock, the bus lock, guards every register of the UARTs and the
// controllers and the vector table. A separate lock is the processor's
// interrupt flag: disable() takes it, and so does every interrupt
// delivery, always before the bus lock, never while holding it.
//
// Who owns what of a UART: the transmit side (THR, the output buffer and
// its flushing), MCR and the modem status (MSR) belong to the main flow;
// the device thread and the interrupt routine it runs touch the receive
// side, IIR, LSR (reading only) and the controllers. That lets the main
// flow's MCR, MSR, LSR and THR accesses, a handful for every byte sent,
// skip the bus lock whenever they change nothing that the other side reads
// (uart_read_fast, uart_write_fast in uart_state.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "host/host.h"
#include "platform/ports.h"

namespace platform {

// The driver touches the bus a handful of times for every byte it sends,
// and the other side (the device thread) holds it only for a few register
// accesses: a short spin, then yielding, costs far less than a mutex here.
class BusLock {
 public:
  void lock() {
    for (int spins = 0; held_.exchange(true, std::memory_order_acquire); ++spins)
      if (spins > 64) std::this_thread::yield();
  }
  bool try_lock() { return !held_.exchange(true, std::memory_order_acquire); }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

BusLock& bus_lock();
// Port accesses are being recorded (port_trace).
bool bus_traced();

// --- UARTs (bus lock held for all of these) -------------------------------
constexpr int kUarts = 4;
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
// Whether this thread is running a delivered interrupt routine.
bool in_interrupt_routine();
// The UART's interrupt output as the bus sees it (through OUT2).
bool uart_irq_asserted(int com);
// The interrupt line the card is jumpered to.
int uart_irq_line(int com);
// Forgets every connection (the transports are closed by the caller).
void uart_detach_all();

// --- Interrupt controllers (bus lock held) --------------------------------
uint8_t pic_read(uint16_t port);
void pic_write(uint16_t port, uint8_t value);
// The line may interrupt the processor now: unmasked (with the cascade for
// the second controller's lines) and not already in service.
bool pic_line_open(int line);
void pic_begin_service(int line);
int pic_vector(int line);

// --- The bus (ports.cpp) --------------------------------------------------
InterruptRoutine vector_routine(int vector);  // bus lock held
// Runs the UART's interrupt routine once if the whole path lets it through;
// takes the interrupt lock. Returns whether the routine ran. Callers hold
// no lock.
bool interrupt_deliver(int com);
// For a device thread, with the bus lock held: takes the interrupt lock,
// or notes that it is wanted and gives false; the main flow then gives it
// back soon and kicks (device_kick).
bool interrupt_flag_take();
// interrupt_deliver with the lock taken by interrupt_flag_take; gives it
// back. Callers hold no bus lock.
bool interrupt_deliver_taken(int com);
// The main flow, about to wait (or to run something long), gives back the
// interrupt lock it keeps across enable(), so interrupts come in while it
// waits.
void give_back_interrupt_flag();
// The interrupt path of a UART is open apart from the interrupt flag.
bool interrupt_path_open(int com);  // bus lock held

// --- Device threads (serial_device.cpp) -----------------------------------
void device_start(int com, host::Transport& t);
// Something that may let a held interrupt through, or free room, changed.
void device_kick();
void device_stop_all();
bool device_running(int com);
// The main flow waits on COMn's line and takes what arrives on it right
// after its wait (serial_receiving up to the next serial_pump): the
// device thread, woken by the same bytes, then does not read them itself;
// it yields and waits on the line again, so the caller's key reaches the
// UART through the main flow's pump alone, in the order it came.
bool main_flow_takes_input(int com);

}  // namespace platform
