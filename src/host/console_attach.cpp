/*
 * Turns this terminal into a door's console, or lists the doors that offer one. Both ways open the
 * door's socket and trade fixed-size ConsoleRecords with it. Attaching also passes the terminal's
 * own input and output descriptors along with the request, so screen data and keys never travel
 * over the socket. After that this process only waits: signals reach the waiting loop through a
 * pipe and become resize or detach records. The terminal's modes are saved before the request goes
 * out, because they are put back when the door lets go.
 */
#include "host/console_attach.h"

#include <curses.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/console_protocol.h"
#include "host/cp437.h"
#include "host/posix_descriptors.h"
#include "host/terminal_caps.h"

namespace host {
namespace {

constexpr char kAttachUsage[] =
    "Usage: bbsbook attach [--dir DIR]          list the doors that offer a console\n"
    "       bbsbook attach [--dir DIR] NODE     take over the console of that node\n"
    "       bbsbook attach SOCKET               the same, by the socket's path\n"
    "\n"
    "DIR is $BBSBOOK_CONSOLE unless given. Attached, this terminal is the door's\n"
    "local console: its screen and status line, every sysop key (F6, F7, F9,\n"
    "F10, HOME, ALT+D). Ctrl-] detaches and gives the terminal back.\n";

// Longer than the 1000 ms the door may spend on its last output before it confirms a detach, so a
// slow terminal is not taken for a dead door.
constexpr int kAnswerWaitMs = 2000;

int signal_pipe[2] = {-1, -1};

// Does nothing but write the signal's number to the pipe; watch() acts on it outside the handler,
// where any call is allowed.
void on_signal(int sig) {
  char s = static_cast<char>(sig);
  [[maybe_unused]] ssize_t w = ::write(signal_pipe[1], &s, 1);
}

int connect_to(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path needs room for its ending zero: with a sun_path of 108 bytes, 107 characters pass and
  // 108 fail.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = posix::own_fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // close() may change errno, and the callers print the reason connect() gave.
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Sends one record, with up to two descriptors beside it; the control buffer has no room for more.
// False when the record did not go out whole.
bool send_record(int fd, const ConsoleRecord& record, const int* fds = nullptr, int count = 0) {
  struct iovec iov = {const_cast<ConsoleRecord*>(&record), sizeof record};
  struct msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(struct cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  if (count > 0) {
    msg.msg_control = control;
    // CMSG_SPACE counts the padding after the data and CMSG_LEN does not. On a 64-bit system one
    // descriptor gives 24 and 20, two give 24 and 24. The door works out how many it got from
    // cmsg_len.
    msg.msg_controllen = CMSG_SPACE(static_cast<std::size_t>(count) * sizeof(int));
    struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(static_cast<std::size_t>(count) * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds, static_cast<std::size_t>(count) * sizeof(int));
  }
  // MSG_NOSIGNAL turns a closed door into a failed send. The listing needs it, since it never
  // installs the signal handling that ignores SIGPIPE.
  return ::sendmsg(fd, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof record);
}

// 1: a record; 0: the door closed the connection; -1: nothing within wait_ms.
int receive_record(int fd, ConsoleRecord& record, int wait_ms) {
  struct pollfd p = {fd, POLLIN, 0};
  if (::poll(&p, 1, wait_ms) <= 0) return -1;
  ssize_t r = ::recv(fd, &record, sizeof record, 0);
  return r == static_cast<ssize_t>(sizeof record) ? 1 : 0;
}

// Stops at the first zero byte or at room, so a name that fills its field is not read past the
// end.
std::string caller_text(const char* cp437, std::size_t room) {
  std::string out;
  for (std::size_t i = 0; i < room && cp437[i]; ++i) out += cp437_text_utf8(static_cast<uint8_t>(cp437[i]));
  return out;
}

// A uid with no account entry is shown as its number.
std::string user_name(uint32_t uid) {
  if (struct passwd* pw = ::getpwuid(uid)) return pw->pw_name;
  return std::to_string(uid);
}

std::string clock_time(int64_t since) {
  std::time_t t = static_cast<std::time_t>(since);
  struct tm local;
  char text[32] = "?";
  if (::localtime_r(&t, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The node number of a socket named node<N>.sock, or -1.
int node_of(const char* name) {
  int node = -1, used = 0;
  // sscanf() returns 1 as soon as the number is read, so the rest of the name is checked through
  // used. "node3.sock" sets it to 10, the end of the name; "node3.sock.old" has a dot there;
  // "node3.txt" leaves it at 0, which points at the "n".
  if (std::sscanf(name, "node%d.sock%n", &node, &used) == 1 && name[used] == 0 && node > 0) return node;
  return -1;
}

// Fails only when the directory cannot be read. A door that does not answer gets its own line and
// the listing goes on.
int list_doors(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    std::fprintf(stderr, "bbsbook attach: cannot read %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<int> nodes;
  while (struct dirent* e = ::readdir(d))
    if (int node = node_of(e->d_name); node > 0) nodes.push_back(node);
  ::closedir(d);
  // readdir() gives no useful order; sorted as numbers, node 2 comes before node 10.
  std::sort(nodes.begin(), nodes.end());
  if (nodes.empty()) {
    std::printf("No door offers its console in %s.\n", dir.c_str());
    return 0;
  }
  std::printf("%-5s %-24s %5s  %-10s %s\n", "NODE", "CALLER", "LEFT", "SHOWING", "ATTACHED");
  for (int node : nodes) {
    int fd = connect_to(dir + "/node" + std::to_string(node) + ".sock");
    ConsoleRecord ask, about;
    ask.type = ConsoleMsg::ask;
    // Each step runs only if the one before it worked. A door that accepts but stays silent holds
    // the listing up for kAnswerWaitMs.
    if (fd < 0 || !send_record(fd, ask) || receive_record(fd, about, kAnswerWaitMs) != 1 ||
        about.type != ConsoleMsg::about) {
      std::printf("%-5d (no door answers: %s)\n", node, fd < 0 ? std::strerror(errno) : "no answer");
    } else {
      std::string held = about.held ? user_name(about.uid) + " since " + clock_time(about.since) : "no";
      std::printf("%-5d %-24s %5d  %-10s %s\n", node, caller_text(about.caller, sizeof about.caller).c_str(),
                  about.minutes_left, about.text, held.c_str());
    }
    if (fd >= 0) ::close(fd);
  }
  return 0;
}

// Both ends of the pipe are non-blocking: the handler cannot hang on a full pipe, and the read
// loop in watch() ends once it is empty. With no pipe the signals keep their default action, and
// poll() skips the descriptor of -1.
void install_signals() {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  for (int& fd : signal_pipe) fd = posix::own_fd(fd);
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGWINCH, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

std::string text_of(const ConsoleRecord& r) { return std::string(r.text, strnlen(r.text, sizeof r.text)); }

// A watcher dropped for taking nothing, or left by a door that died, had
// the door's last output to it cut short: the terminal is put back to its
// normal screen, attributes and cursor from here.
void put_screen_back() {
  int error = 0;
  // Given somewhere to put the error, setupterm() returns on an unknown terminal instead of ending
  // the program.
  if (::setupterm(nullptr, STDOUT_FILENO, &error) != OK) return;
  char sequence[256];
  std::size_t n = 0;
  // rmcup comes last: attributes, cursor and keypad mode are reset before the switch back to the
  // normal screen.
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"})
    n += term_capture(term_capability(name), sequence + n, sizeof sequence - n);
  [[maybe_unused]] ssize_t w = ::write(STDOUT_FILENO, sequence, n);
}

// Waits on the door until it gives the terminal back. The door draws and
// reads keys on the terminal itself; this side only passes on resizes and a
// request to leave, and puts the terminal's modes back at the end.
int watch(int fd, const std::string& name, const struct termios& before) {
  bool leaving = false;
  // The outcome unless the door says otherwise: a timeout or a lost connection leaves both this
  // status and the text below as they are.
  int status = 1;
  std::string said = "the door went away";
  for (;;) {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
    // A signal makes poll() return -1, not 0. No events are set then, so the loop comes round and
    // finds the signal in the pipe.
    if (::poll(fds, 2, leaving ? kAnswerWaitMs : -1) == 0) break;  // the door did not answer in time
    if (fds[1].revents & POLLIN) {
      char sig = 0;
      while (::read(signal_pipe[0], &sig, 1) == 1) {
        if (sig == SIGWINCH) {
          ConsoleRecord resize;
          resize.type = ConsoleMsg::resize;
          send_record(fd, resize);
        } else if (sig == SIGHUP) {
          // The terminal is gone: the door hears of it from the terminal
          // and from this connection closing.
          return 0;
        } else if (!leaving) {
          // Leaving is a request: the loop goes on until the door confirms that it has let go of
          // the terminal. Further signals to leave add nothing.
          ConsoleRecord detach;
          detach.type = ConsoleMsg::detach;
          send_record(fd, detach);
          leaving = true;
        }
      }
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ConsoleRecord r;
    if (receive_record(fd, r, 0) != 1) {
      // The door died without giving the terminal back.
      put_screen_back();
      break;
    }
    if (r.type == ConsoleMsg::detached) {
      // For this reason the door lets go without waiting for its last output. Where it can still
      // reach the terminal, it first allows that output up to a second.
      if (text_of(r) == "not-reading") put_screen_back();
      said = "detached from " + name + " (" + text_of(r) + "); the door goes on";
      status = 0;
      break;
    }
    if (r.type == ConsoleMsg::ended) {
      said = name + " ended: " + text_of(r) + ", exit code " + std::to_string(r.code);
      status = 0;
      break;
    }
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &before);
  // Printed after the modes are restored; with output processing off, a newline would not return
  // to the first column.
  std::fprintf(stderr, "bbsbook attach: %s\n", said.c_str());
  return status;
}

// Returns 1 when the door is out of reach, silent, held or refusing, and 2 when this side's
// terminal will not do.
int attach_to(const std::string& path, const std::string& name) {
  int fd = connect_to(path);
  if (fd < 0) {
    std::fprintf(stderr, "bbsbook attach: cannot reach %s (%s): %s\n", name.c_str(), path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "bbsbook attach: standard input and output must be the terminal to attach\n");
    return 2;
  }
  // Must be read before the descriptors are sent, as the door may change the modes from then on.
  struct termios before;
  if (::tcgetattr(STDIN_FILENO, &before) != 0) {
    std::fprintf(stderr, "bbsbook attach: the terminal's modes cannot be read: %s\n", std::strerror(errno));
    return 2;
  }
  // Comes before the request: once the door has the terminal, a signal must lead to a detach, not
  // kill this process on the spot.
  install_signals();
  ConsoleRecord ask, answer;
  ask.type = ConsoleMsg::attach;
  const char* term = std::getenv("TERM");
  std::snprintf(ask.text, sizeof ask.text, "%s", term ? term : "");
  // The order matters: the door takes the first descriptor for keys and the second for drawing.
  const int terminal[2] = {STDIN_FILENO, STDOUT_FILENO};
  // A door that refuses at once has closed before the request arrives; its
  // answer is waiting all the same.
  static_cast<void>(send_record(fd, ask, terminal, 2));
  if (receive_record(fd, answer, kAnswerWaitMs) != 1) {
    std::fprintf(stderr, "bbsbook attach: %s did not answer\n", name.c_str());
    return 1;
  }
  if (answer.type == ConsoleMsg::busy) {
    std::fprintf(stderr, "bbsbook attach: %s is held by %s (uid %u) since %s\n", name.c_str(),
                 user_name(answer.uid).c_str(), answer.uid, clock_time(answer.since).c_str());
    return 1;
  }
  if (answer.type != ConsoleMsg::attached) {
    std::fprintf(stderr, "bbsbook attach: %s refused: %s\n", name.c_str(), text_of(answer).c_str());
    return 1;
  }
  int status = watch(fd, name, before);
  ::close(fd);
  return status;
}

}  // namespace

int attach_main(int argc, char** argv) {
  const char* env = std::getenv("BBSBOOK_CONSOLE");
  std::string dir = env ? env : "";
  std::string target;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kAttachUsage, stdout);
      return 0;
    }
    // A --dir with nothing after it fails this test and the next one, and so ends in the usage
    // text with status 2.
    if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (target.empty() && arg.rfind("--", 0) != 0) {
      target = arg;
    } else {
      std::fputs(kAttachUsage, stderr);
      return 2;
    }
  }
  // Digits alone are a node: "12" becomes node12.sock in the directory, while "./12" is taken as a
  // socket's path and needs no directory.
  const bool by_number = !target.empty() && target.find_first_not_of("0123456789") == std::string::npos;
  if ((target.empty() || by_number) && dir.empty()) {
    std::fprintf(stderr, "bbsbook attach: no directory: set BBSBOOK_CONSOLE or give --dir DIR\n");
    return 2;
  }
  if (target.empty()) return list_doors(dir);
  if (by_number) return attach_to(dir + "/node" + target + ".sock", "node " + target);
  return attach_to(target, target);
}

}  // namespace host
