// The serial lines behind the emulated UARTs, as the main flow drives
// them: output handed over in batches, received bytes taken and delivered
// where no device thread runs, and the last output drained at the end.
#include "platform/serial_lines.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/host_seam.h"
#include "platform/serial_bus.h"
#include "platform/state.h"

namespace platform {
namespace {

// Interrupts one pump may deliver for one UART; more wait for the next.
constexpr int kDeliveriesPerPump = 64;

// The ports whose lines the main flow takes from itself (main_flow_takes_input).
struct MainTakes {
  std::atomic<unsigned> ports{0};
};
Kept<MainTakes> main_takes;

void deliver_pending(int com) {
  for (int i = 0; i < kDeliveriesPerPump && interrupt_deliver(com); ++i) {
  }
}

// Takes what the line has ready now: the scripted host's line, which has
// no thread, and, after a wait, the lines the main flow watched. It reads
// until the line has nothing more, so that an end of input that came with
// the last bytes is taken with them: the carrier then drops as soon as the
// program has read them, before it begins to wait for more.
void receive_now(int com, host::Transport& t) {
  uint8_t bytes[512];
  for (std::size_t room = uart_rx_room(com); room > 0 && !uart_rx_ended(com); room = uart_rx_room(com)) {
    long n = t.receive(bytes, std::min(room, sizeof bytes));
    if (n < 0) uart_rx_end(com);
    if (n <= 0) break;
    uart_rx_push(com, bytes, static_cast<std::size_t>(n));
  }
}

// Output still buffered at the end goes as the host's rule for a closing
// line says (send_while_taken): for as long as the line keeps taking it,
// and a caller who has only stopped sending still reads it. A line that
// has hung up ends the wait at once. Bytes the caller sends meanwhile are
// not read and do not count.
void drain_output(int com, host::Transport& t) {
  host::send_while_taken(t, [com]() -> std::size_t {
    std::lock_guard<BusLock> g(bus_lock());
    uart_flush(com);
    return uart_hung_up(com) ? 0 : uart_tx_pending(com);
  });
}

}  // namespace

void serial_pump(unsigned quiet_lines) {
  for (int com = 1; com <= kUarts; ++com) {
    {
      std::lock_guard<BusLock> g(bus_lock());
      host::Transport* t = uart_transport(com);
      if (!t) continue;
      uart_flush(com);
      // Also where a device thread watches the line: after a wait that
      // ended for its bytes, the main flow takes them itself, a thread's
      // wake-up sooner. What comes once a wait has found the line quiet is
      // the device thread's again as soon as this pump ends.
      if (!(quiet_lines & (1u << (com - 1)))) receive_now(com, *t);
    }
    deliver_pending(com);
  }
  main_takes->ports.store(0);
}

bool main_flow_takes_input(int com) { return main_takes->ports.load() & (1u << (com - 1)); }

unsigned serial_receiving() {
  unsigned receiving = 0;
  for (int com = 1; com <= kUarts; ++com) {
    std::lock_guard<BusLock> g(bus_lock());
    if (uart_transport(com) && !uart_rx_ended(com) && uart_rx_room(com) > 0) receiving |= 1u << (com - 1);
  }
  unsigned taken = 0;
  for (int com = 1; com <= kUarts; ++com)
    if ((receiving & (1u << (com - 1))) && the_host().idle_wait_watches_line(com)) taken |= 1u << (com - 1);
  main_takes->ports.store(taken);
  return receiving;
}

unsigned serial_flush() {
  unsigned sending = 0;
  for (int com = 1; com <= kUarts; ++com) {
    std::lock_guard<BusLock> g(bus_lock());
    if (!uart_transport(com)) continue;
    uart_flush(com);
    if (uart_tx_pending(com) > 0) sending |= 1u << (com - 1);
  }
  return sending;
}

void serial_shutdown() {
  device_stop_all();
  for (int com = 1; com <= kUarts; ++com) {
    host::Transport* t;
    {
      std::lock_guard<BusLock> g(bus_lock());
      t = uart_transport(com);
    }
    if (!t) continue;
    drain_output(com, *t);
    the_host().close_transport(com);
  }
  std::lock_guard<BusLock> g(bus_lock());
  uart_detach_all();
}

const char* uart_open_error(uint16_t base) {
  std::lock_guard<BusLock> g(bus_lock());
  int com, reg;
  if (!uart_decode(base, com, reg)) return nullptr;
  uart_attach(com);
  return uart_error(com);
}

bool line_named_by_sysop(int com) { return the_host().transport_named(com); }

void offer_line(int com, const String& spec) { the_host().offer_transport(com, spec.c_str()); }

}  // namespace platform
