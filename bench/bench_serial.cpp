// Throughput of the serial path: a large listing written with zdwriteln
// (local console and caller alike) to a caller on a socket, through the
// UART driver, the emulated UART and the real socket transport, against a
// plain write() per line of the very same bytes to the same kind of
// socket, in the same run. A reader thread drains the far end in both.
// Also CPU time per byte (getrusage, the whole process, so the reader
// thread counts on both sides). The door reads the
// Linux host's clocks, as it does in a real session; everything else of the
// host is scripted.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/linux_host.h"
#include "host/scripted/scripted_host.h"
#include "host/transports.h"
#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/platform.h"
#include "platform/serial_lines.h"
#include "platform/state.h"
#include "zddoor/kit.h"

namespace {

constexpr int kLines = 60000;

// The scripted host with COM1 on a real socket and the real clocks.
class SocketHost : public scripted::Host {
 public:
  explicit SocketHost(int fd) : fd_(fd) {}
  uint64_t monotonic_ms() override { return host::clock_ms(); }
  host::Transport* open_transport(int) override {
    std::string why;
    transport_ = host::open_socket_transport(fd_, why);
    return transport_.get();
  }
  void close_transport(int) override { transport_.reset(); }

 private:
  int fd_;
  std::unique_ptr<host::Transport> transport_;
};

class Reader {
 public:
  explicit Reader(int fd, bool keep)
      : thread_([this, fd, keep] {
          char buf[65536];
          for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
            bytes += static_cast<std::size_t>(n);
            if (keep) kept.append(buf, static_cast<std::size_t>(n));
          }
        }) {}
  void join() { thread_.join(); }
  std::atomic<std::size_t> bytes{0};
  std::string kept;

 private:
  std::thread thread_;
};

double cpu_seconds() {
  struct rusage r;
  ::getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct Run {
  double seconds, cpu;
  std::size_t bytes;
};

std::vector<zddoor::String> listing() {
  std::vector<zddoor::String> lines;
  for (int i = 0; i < kLines; ++i) {
    char line[96];
    std::snprintf(line, sizeof line,
                  " Board %05d            555-%04d        14.4k  Sysop %05d      Files, doors", i, i % 10000,
                  i);
    lines.emplace_back(line);
  }
  return lines;
}

Run through_the_door(const std::vector<zddoor::String>& lines, std::string& sent, bool remote) {
  int sv[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  SocketHost h(sv[0]);
  platform::reset_all_state();
  platform::attach_host(h);
  static const char* argv[] = {"bench_serial", "door.cfg"};
  platform::set_command_line(2, argv);
  zddoor::multitasker = zddoor::_detect_multitasker();
  zddoor::comport = remote ? 1 : 0;
  zddoor::baudrate = remote ? 38400 : 0;
  platform::crt_screen_begin();
  Reader reader(sv[1], true);
  zddoor::open_port(1);
  zddoor::set_port(38400, 8, 0, 1);
  zddoor::zdsetcolor(2, 0);
  auto t0 = std::chrono::steady_clock::now();
  double c0 = cpu_seconds();
  for (const zddoor::String& l : lines) zddoor::zdwriteln(l);
  zddoor::close_port();
  platform::serial_shutdown();  // flushes and closes the door's end
  reader.join();
  Run r{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu_seconds() - c0,
        reader.bytes};
  if (remote) sent = std::move(reader.kept);
  if (!remote) r.bytes = sent.size();  // the same work for the console, nothing sent
  return r;
}

// The same bytes, one write() per line as a simple door would send them.
Run plain_writes(const std::string& bytes) {
  int sv[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  Reader reader(sv[1], false);
  auto t0 = std::chrono::steady_clock::now();
  double c0 = cpu_seconds();
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    end = end == std::string::npos ? bytes.size() : end + 1;
    for (std::size_t off = start; off < end;) {
      ssize_t w = ::write(sv[0], bytes.data() + off, end - off);
      if (w <= 0) break;
      off += static_cast<std::size_t>(w);
    }
    start = end;
  }
  ::close(sv[0]);
  reader.join();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu_seconds() - c0,
          reader.bytes};
}

void report(const char* name, const Run& r) {
  std::printf("%-28s %10zu bytes %8.3f s %8.2f MB/s %8.1f ns CPU/byte\n", name, r.bytes, r.seconds,
              static_cast<double>(r.bytes) / r.seconds / 1e6, r.cpu / static_cast<double>(r.bytes) * 1e9);
}

double rate(const Run& r) { return static_cast<double>(r.bytes) / r.seconds; }
double cpu_per_byte(const Run& r) { return r.cpu / static_cast<double>(r.bytes); }

// The run of median time among the rounds.
Run median(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

}  // namespace

int main() {
  // Door and plain writes take turns, so both see the same state of the
  // machine; each side reports its median round.
  constexpr int kRounds = 3;
  std::vector<zddoor::String> lines = listing();
  std::string sent;
  std::vector<Run> doors, plains;
  for (int round = 0; round < kRounds; ++round) {
    doors.push_back(through_the_door(lines, sent, true));
    plains.push_back(plain_writes(sent));
  }
  Run local = through_the_door(lines, sent, false);
  Run door = median(doors), plain = median(plains);
  report("zdwriteln to socket caller", door);
  report("write() per line", plain);
  report("zdwriteln, local only", local);
  std::printf("throughput ratio door/plain: %.2f (goal >= 0.5)\n", rate(door) / rate(plain));
  std::printf("CPU per byte door/plain: %.2f\n", cpu_per_byte(door) / cpu_per_byte(plain));
  return 0;
}
