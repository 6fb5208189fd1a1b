// What sending costs: a large listing written with zdwriteln (local
// console and caller alike) to a caller on a socket, through the UART
// driver's put_serial, the emulated UART and the real socket transport,
// against one write() of the very same bytes to the same kind of socket, in
// the same rounds. The far end is read by another process in both, so the
// CPU time counted (getrusage of this process, user and system) is the
// sender's alone. Also the same
// listing with no caller (the console's share). The door reads the Linux
// host's clocks, as it does in a real session; everything else of the host
// is scripted.
//
// Usage: bench_serial [--rounds N] [--lines N] [--smoke]
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/scripted/scripted_host.h"
#include "host/transports.h"
#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/platform.h"
#include "platform/serial_lines.h"
#include "platform/state.h"
#include "rounds.h"
#include "zddoor/kit.h"

namespace {

// The scripted host with COM1 on a real socket and the real clocks.
class SocketHost : public scripted::Host {
 public:
  explicit SocketHost(int fd) : fd_(fd) {}
  uint64_t monotonic_ms() override { return host::clock_ms(); }
  host::Status open_transport(int, host::Transport*& transport) override {
    host::Status s = host::open_socket_transport(fd_, transport_);
    transport = transport_.get();
    return s;
  }
  void close_transport(int) override { transport_.reset(); }

 private:
  int fd_;
  std::unique_ptr<host::Transport> transport_;
};

// A reading process on the far end of a socket pair; keeps what it read
// when asked, and hands back the count (and the bytes) at the end.
class Reader {
 public:
  // Reads fd; the sending end, `other`, is closed in the reader.
  Reader(int fd, int other, bool keep) {
    int out[2];
    if (::pipe(out) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(out[0]);
      ::close(other);
      static char buf[1 << 16];
      std::string kept;
      uint64_t total = 0;
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        total += static_cast<uint64_t>(n);
        if (keep) kept.append(buf, static_cast<std::size_t>(n));
      }
      write_all(out[1], &total, sizeof total);
      write_all(out[1], kept.data(), kept.size());
      ::_exit(0);
    }
    ::close(out[1]);
    result_fd_ = out[0];
  }
  // Waits for the end of input at the far end; the bytes read.
  uint64_t finish(std::string* kept) {
    uint64_t total = 0;
    read_all(result_fd_, &total, sizeof total);
    if (kept) {
      kept->resize(total);
      read_all(result_fd_, kept->data(), total);
    }
    ::close(result_fd_);
    ::waitpid(pid_, nullptr, 0);
    return total;
  }

 private:
  static void write_all(int fd, const void* p, std::size_t n) {
    for (const char* c = static_cast<const char*>(p); n > 0;) {
      ssize_t w = ::write(fd, c, n);
      if (w <= 0) return;
      c += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  static void read_all(int fd, void* p, std::size_t n) {
    for (char* c = static_cast<char*>(p); n > 0;) {
      ssize_t r = ::read(fd, c, n);
      if (r <= 0) return;
      c += r;
      n -= static_cast<std::size_t>(r);
    }
  }
  pid_t pid_;
  int result_fd_;
};

double cpu_seconds() {
  struct rusage r;
  ::getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct Run {
  double seconds = 0, cpu = 0;
  uint64_t bytes = 0;
  double ns_per_byte() const { return cpu / static_cast<double>(bytes) * 1e9; }
  double mb_per_s() const { return static_cast<double>(bytes) / seconds / 1e6; }
};

std::vector<zddoor::String> listing(int lines) {
  std::vector<zddoor::String> out;
  for (int i = 0; i < lines; ++i) {
    char line[96];
    std::snprintf(line, sizeof line,
                  " Board %05d            555-%04d        14.4k  Sysop %05d      Files, doors", i, i % 10000,
                  i);
    out.emplace_back(line);
  }
  return out;
}

// The listing through the door, to a socket caller (remote) or to the
// console alone; `sent` gets the caller's bytes.
Run through_the_door(const std::vector<zddoor::String>& lines, std::string* sent, bool remote) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
  Reader reader(sv[1], sv[0], sent != nullptr);
  ::close(sv[1]);
  SocketHost h(sv[0]);
  platform::reset_all_state();
  platform::attach_host(h);
  static const char* argv[] = {"bench_serial", "door.cfg"};
  platform::set_command_line(2, argv);
  zddoor::multitasker = zddoor::_detect_multitasker();
  zddoor::comport = remote ? 1 : 0;
  zddoor::baudrate = remote ? 38400 : 0;
  platform::crt_screen_begin();
  if (remote) {
    zddoor::open_port(1);
    zddoor::set_port(38400, 8, 0, 1);
  }
  zddoor::zdsetcolor(2, 0);
  auto t0 = std::chrono::steady_clock::now();
  double c0 = cpu_seconds();
  for (const zddoor::String& l : lines) zddoor::zdwriteln(l);
  zddoor::close_port();
  platform::serial_shutdown();  // sends what is left and closes the door's end
  if (!remote) ::close(sv[0]);
  Run r;
  r.cpu = cpu_seconds() - c0;
  r.bytes = reader.finish(sent);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

// The same bytes in one write() to the same kind of socket.
Run one_write(const std::string& bytes) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
  Reader reader(sv[1], sv[0], false);
  ::close(sv[1]);
  auto t0 = std::chrono::steady_clock::now();
  double c0 = cpu_seconds();
  for (std::size_t off = 0; off < bytes.size();) {
    ssize_t w = ::write(sv[0], bytes.data() + off, bytes.size() - off);
    if (w <= 0) break;
    off += static_cast<std::size_t>(w);
  }
  ::close(sv[0]);
  Run r;
  r.cpu = cpu_seconds() - c0;
  r.bytes = reader.finish(nullptr);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

int number_after(int argc, char** argv, const char* flag, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], flag) == 0) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = bench::smoke(argc, argv);
  const int rounds = bench::rounds_from(argc, argv, 7);
  const std::vector<zddoor::String> lines =
      listing(number_after(argc, argv, "--lines", smoke ? 2000 : 60000));
  std::string sent;
  through_the_door(lines, &sent, true);  // the caller's bytes, for the baseline
  if (sent.empty()) return 1;
  // The local run counts its work in the bytes the caller would have had.
  const double local_bytes = static_cast<double>(sent.size());
  Run last_door, last_local;
  std::vector<bench::Figure> cpu =
      bench::rounds(rounds, {
                                [&] {
                                  last_door = through_the_door(lines, nullptr, true);
                                  return last_door.ns_per_byte();
                                },
                                [&] { return one_write(sent).ns_per_byte(); },
                                [&] {
                                  last_local = through_the_door(lines, nullptr, false);
                                  return last_local.cpu / local_bytes * 1e9;
                                },
                            });
  if (last_door.bytes != sent.size()) {
    std::fprintf(stderr, "the caller got %llu bytes of %zu\n",
                 static_cast<unsigned long long>(last_door.bytes), sent.size());
    return 1;
  }
  std::printf(
      "%zu lines with zdwriteln, %zu bytes to a socket caller; %d rounds after a warm-up;\n"
      "CPU of the sending process per byte sent, median (lowest .. highest)\n",
      lines.size(), sent.size(), rounds);
  std::printf("  door to a socket caller   %28s ns (goal: at most 10)\n", cpu[0].text("%.1f").c_str());
  std::printf("  one write() of the bytes  %28s ns\n", cpu[1].text("%.1f").c_str());
  std::printf("  door, console only        %28s ns\n", cpu[2].text("%.1f").c_str());
  std::printf("  door / one write()        %28s\n", bench::ratio(cpu[0], cpu[1]).text("%.1f").c_str());
  return 0;
}
