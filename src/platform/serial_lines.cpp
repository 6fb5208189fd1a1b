// The serial lines behind the emulated UARTs, as the program's one flow of
// control drives them: output handed over in batches, received bytes
// taken as far as there is room for them and their interrupts delivered,
// and the last output drained at the end.
#include "platform/serial_lines.h"

#include <algorithm>
#include <cstdint>

#include "platform/host_seam.h"
#include "platform/serial_bus.h"
#include "platform/state.h"
#include "platform/uart_state.h"

namespace platform {
namespace {

// Interrupts one pump may deliver for one UART; more wait for the next.
constexpr int kDeliveriesPerPump = 64;

// Between waits, while output is on its way, the lines are looked at again
// whenever the kit reads the clock and it has moved on by this much: an
// XOFF is then heard within a moment of its arrival (the driver reads the
// tick count for every byte it sends), and a door sending a long page
// makes a read for every millisecond of its work, not for every byte.
// Otherwise the caller's bytes are taken at the next wait: a door's key
// loop waits whenever the ring runs empty, so its guards get their turn
// however fast the caller types.
constexpr uint64_t kLookEveryMs = 1;

struct Looks {
  uint64_t last_ms = 0;
};
Kept<Looks> looks;

// What the line may be read for now: the room in the emulated FIFO, and,
// on a line that pushes back on its sender (a socket, a pty), no more than
// the program's own buffer can take. What is not read stays in the kernel,
// and the sender waits. A serial device has no such push-back (its kernel
// buffer overflows as the UART would): it is read as far as the FIFO takes,
// and a full ring loses bytes as on the PC.
std::size_t receive_room(int com, const host::Transport& t) {
  std::size_t room = uart_rx_room(com);
  if (!t.pushes_back()) return room;
  // The bytes still in the FIFO go to the program's buffer first.
  const std::size_t in_fifo = kRxCapacity - room, program = uart_program_room(com);
  return std::min(room, program > in_fifo ? program - in_fifo : 0);
}

// Takes what the line has ready now, without waiting. It reads until the
// line has nothing more (or there is no more room), so that an end of
// input that came with the last bytes is taken with them: the carrier then
// drops as soon as the program has read them, before it begins to wait.
void receive_now(int com, host::Transport& t) {
  uint8_t bytes[512];
  for (std::size_t room = receive_room(com, t); room > 0 && !uart_rx_ended(com);
       room = receive_room(com, t)) {
    long n = t.receive(bytes, std::min(room, sizeof bytes));
    if (n < 0) uart_rx_end(com);
    if (n <= 0) break;
    uart_rx_push(com, bytes, static_cast<std::size_t>(n));
  }
}

void look_at_lines(host::PortSet quiet, uint64_t now_ms) {
  for (int com = 1; com <= kUarts; ++com) {
    host::Transport* t = uart_transport(com);
    if (t && !quiet.has(com)) receive_now(com, *t);
  }
  looks->last_ms = now_ms;
}

bool output_on_its_way() {
  for (int com = 1; com <= kUarts; ++com)
    if (uart_tx_pending(com) > 0) return true;
  return false;
}

void look_if_due(uint64_t now_ms) {
  if (now_ms - looks->last_ms >= kLookEveryMs && output_on_its_way()) look_at_lines({}, now_ms);
}

void deliver_pending(int com, int at_most) {
  for (int i = 0; i < at_most && interrupt_deliver(com); ++i) {
  }
}

// Output still buffered at the end goes as the host's rule for a closing
// line says (send_while_taken): for as long as the line keeps taking it,
// and a caller who has only stopped sending still reads it. A line that
// has hung up ends the wait at once. Bytes the caller sends meanwhile are
// not read and do not count.
void drain_output(int com, host::Transport& t) {
  host::send_while_taken(t, [com]() -> std::size_t {
    uart_flush(com);
    return uart_hung_up(com) ? 0 : uart_tx_pending(com);
  });
}

}  // namespace

void interrupts_take() {
  // With the flag off the interrupt waits for enable(), which takes it.
  if (!interrupts_enabled()) return;
  uarts->armed = false;
  interrupts_deliver_raised();
}

void interrupts_clock_read(uint64_t now_ms) {
  if (!interrupts_enabled()) return;
  look_if_due(now_ms);
  interrupts_deliver_raised();
}

void interrupts_deliver_raised() {
  bool delivered = false;
  for (int com = 1; com <= kUarts; ++com)
    if (uart_irq_asserted(com) && interrupt_deliver(com)) delivered = true;
  // Still raised after its routine (an XOFF ends the routine's draining):
  // taken again at the next touch. One that could not be delivered waits
  // for a change that lets it through.
  if (delivered && uarts->raised) interrupts_arm();
}

void lines_pump(host::PortSet quiet) {
  serial_flush();
  look_at_lines(quiet, the_host().monotonic_ms());
  for (int com = 1; com <= kUarts; ++com) deliver_pending(com, kDeliveriesPerPump);
}

void serial_pump() { lines_pump({}); }

host::PortSet lines_receiving() {
  host::PortSet receiving;
  for (int com = 1; com <= kUarts; ++com) {
    host::Transport* t = uart_transport(com);
    if (t && !uart_rx_ended(com) && receive_room(com, *t) > 0) receiving.add(com);
  }
  return receiving;
}

host::PortSet lines_sending() {
  host::PortSet sending;
  for (int com = 1; com <= kUarts; ++com)
    if (uart_transport(com) && uart_tx_pending(com) > 0) sending.add(com);
  return sending;
}

void serial_flush() {
  for (int com = 1; com <= kUarts; ++com)
    if (uart_transport(com)) uart_flush(com);
}

void serial_shutdown() {
  for (int com = 1; com <= kUarts; ++com) {
    host::Transport* t = uart_transport(com);
    if (!t) continue;
    drain_output(com, *t);
    the_host().close_transport(com);
  }
  uart_detach_all();
}

const char* uart_open_error(uint16_t base) {
  int com, reg;
  if (!uart_decode(base, com, reg)) return nullptr;
  uart_attach(com);
  return uart_error(com);
}

bool line_named_by_sysop(int com) { return the_host().transport_named(com); }

void offer_line(int com, const String& spec) { the_host().offer_transport(com, spec.c_str()); }

}  // namespace platform
