// One device thread per connected line: it waits on the transport, moves
// arriving bytes into the UART, and runs the interrupt routine whenever the
// UART's interrupt can reach the processor, holding the interrupt lock as
// the processor would hold its interrupt flag. After each delivery it wakes
// the main flow's idle wait. It never wakes on a timer: it blocks until the
// line has bytes (or ends), or a register change (device_kick) may let a
// held interrupt through or has freed room.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/host_seam.h"
#include "platform/serial_bus.h"
#include "platform/state.h"

namespace platform {
namespace {

// Interrupts in a row before the thread pauses: a routine that never
// clears its UART's interrupt must not take a core. The pause ends at the
// next register change, or after this.
constexpr int kBurst = 256;
constexpr auto kBurstPause = std::chrono::milliseconds(100);
// The line is waited on until it has something: no time limit.
constexpr int kLineWaitForever = -1;

struct Device {
  std::thread thread;
  std::atomic<bool> stop{false};
  host::Transport* transport = nullptr;
};

struct Devices {
  Device device[kUarts];
  std::condition_variable_any changed;
  // Device threads waiting on `changed`: a kick with none costs nothing.
  std::atomic<int> waiting{0};
  ~Devices() { device_stop_all(); }
};
Kept<Devices> devices;

// Register changes are made, and kicked, with the bus lock held, so none
// is missed between the test that led here and the wait.
void wait_for_change(std::unique_lock<BusLock>& lk, bool after_burst) {
  ++devices->waiting;
  if (after_burst)
    devices->changed.wait_for(lk, kBurstPause);
  else
    devices->changed.wait(lk);
  --devices->waiting;
}

// One turn with an interrupt pending; false when it has to wait.
bool deliver_turn(int com, std::unique_lock<BusLock>& lk, int& burst) {
  if (!interrupt_path_open(com) || burst >= kBurst) return false;
  // The main flow may keep the interrupt flag; it gives it back, and
  // kicks, at its next enable() or wait.
  if (!interrupt_flag_take()) return false;
  lk.unlock();
  bool ran = interrupt_deliver_taken(com);
  if (ran) the_host().wake();
  lk.lock();
  if (ran) ++burst;
  return ran;
}

// One turn with nothing pending: wait for the line and take what it has.
void receive_turn(int com, host::Transport& t, std::unique_lock<BusLock>& lk, const std::atomic<bool>& stop) {
  uint8_t bytes[1024];
  std::size_t room = std::min(uart_rx_room(com), sizeof bytes);
  lk.unlock();
  t.wait(kLineWaitForever, host::Transport::WaitFor::input);
  // The main flow's wait has ended for these bytes as well, and it takes
  // them at once: this thread only yields and waits on the line again,
  // which blocks as soon as the main flow has taken them.
  if (main_flow_takes_input(com)) {
    std::this_thread::yield();
    lk.lock();
    return;
  }
  // Taken with the bus lock held: the main flow's pump takes bytes from the
  // same line, and they must reach the UART in the order they came.
  lk.lock();
  room = std::min(uart_rx_room(com), sizeof bytes);
  long n = stop || uart_rx_ended(com) ? 0 : t.receive(bytes, room);
  // An end of input that came with the last bytes is taken with them, so
  // that the carrier drops as soon as the program has read them, never a
  // moment after it has begun to wait for more.
  bool ended = n < 0;
  if (n > 0 && static_cast<std::size_t>(n) < room) {
    long more = t.receive(bytes + n, room - static_cast<std::size_t>(n));
    if (more > 0) n += more;
    ended = more < 0;
  }
  if (n > 0) uart_rx_push(com, bytes, static_cast<std::size_t>(n));
  if (ended) {
    // End of input: the carrier drops once the program has read what came
    // before it; the main flow hears of it at once.
    uart_rx_end(com);
    the_host().wake();
  }
}

void run(int com, host::Transport& t, const std::atomic<bool>& stop) {
  std::unique_lock<BusLock> lk(bus_lock());
  int burst = 0;
  while (!stop) {
    if (uart_irq_asserted(com)) {
      if (!deliver_turn(com, lk, burst)) {
        wait_for_change(lk, burst >= kBurst);
        burst = 0;
      }
      continue;
    }
    burst = 0;
    // A line that has ended is never waited on again: a hung-up descriptor
    // would answer every wait at once.
    if (uart_rx_ended(com) || uart_rx_room(com) == 0) {
      wait_for_change(lk, false);
      continue;
    }
    receive_turn(com, t, lk, stop);
  }
}

}  // namespace

void device_start(int com, host::Transport& t) {
  Device& d = devices->device[com - 1];
  if (d.thread.joinable()) return;
  d.stop = false;
  d.transport = &t;
  d.thread = std::thread(run, com, std::ref(t), std::cref(d.stop));
}

void device_kick() {
  if (devices->waiting.load(std::memory_order_relaxed) > 0) devices->changed.notify_all();
}

bool device_running(int com) { return devices->device[com - 1].thread.joinable(); }

void device_stop_all() {
  for (Device& d : devices->device) {
    if (!d.thread.joinable()) continue;
    d.stop = true;
    {
      std::lock_guard<BusLock> g(bus_lock());
      devices->changed.notify_all();
    }
    d.transport->interrupt_wait();
    d.thread.join();
    d.transport = nullptr;
  }
}

}  // namespace platform
