/*
 * Offers a door's console on a Unix socket and serves it from the door's own wait. watch() adds
 * the descriptors and deadlines to that wait, and serve() acts once it is over. A new connection
 * takes a slot in pending_ until its one request is read; it is then answered and closed, or moves
 * to watcher_ with its terminal in screen_. The latest frame is kept in last_ for whoever attaches
 * next. describe() belongs before listen(), because the node number becomes part of the path, and
 * ending() before end(), which sends what it stored.
 */
#include "host/console_offer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/clock.h"
#include "host/posix_descriptors.h"
#include "host/signals.h"

namespace host {
namespace {

// A request not made this long after connecting is given up.
constexpr uint64_t kRequestWaitMs = 2000;
// A watcher whose terminal takes nothing for this long is dropped.
constexpr uint64_t kStalledWatcherMs = 10000;
// How long the last output may take to reach a watcher that is leaving.
constexpr int kLastOutputWaitMs = 1000;
// The socket's path, for the crash hook: a fatal fault still removes it.
char crash_path[sizeof(sockaddr_un::sun_path)] = {};
// Runs after a fatal fault, so it keeps to unlink() and a static buffer and touches no object.
void remove_socket_on_crash() {
  if (crash_path[0]) ::unlink(crash_path);
}

using posix::own_fd;

bool address_of(const char* path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path);
  return true;
}

// Whether a door is listening on the socket at the path.
bool someone_listens(const sockaddr_un& address) {
  int probe = own_fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (probe < 0) return false;
  // Only a refused connection or a missing file proves that nobody listens. Another error, such as
  // EACCES, counts as a live door, so that its socket is not removed.
  bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
              (errno != ECONNREFUSED && errno != ENOENT);
  ::close(probe);
  return live;
}

// umask 0177 takes 0777 down to 0600. It belongs to the whole process and is put back at once,
// with bind()'s errno kept because listen() looks for EADDRINUSE.
int bind_private(int fd, const sockaddr_un& address) {
  // The socket file is made with no access but the owner's, whatever the
  // umask; chmod() after bind() below makes the mode exact.
  mode_t old = ::umask(0177);
  int r = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int error = errno;
  ::umask(old);
  errno = error;
  return r;
}

// A format with a single %s leaves b unused, which printf allows.
void say(char* why, std::size_t room, const char* format, const char* a, const char* b = "") {
  std::snprintf(why, room, format, a, b);
}

// A null source gives an empty string, and one too long is cut to room - 1 characters.
void copy_text(char* to, std::size_t room, const char* from) {
  std::snprintf(to, room, "%s", from ? from : "");
}

}  // namespace

const char* console_dir_fault(const ConsoleDir& dir, uint32_t user) {
  if (!dir.is_directory) return "is not a directory";
  const bool sticky = (dir.mode & S_ISVTX) != 0;
  // In a sticky directory only a file's owner, the directory's owner or root can remove or rename
  // the file, so others may have write access. Mode 01777 passes here when the user owns the
  // directory; owned by root, it goes on to fail the write test below.
  if (sticky && dir.owner == user) return nullptr;
  if (dir.owner != user && dir.owner != 0) return "belongs to another user";
  if (dir.mode & (S_IWGRP | S_IWOTH)) return "may be written by other users";
  return nullptr;
}

ConsoleOffer::~ConsoleOffer() { end(); }

bool ConsoleOffer::listen(const char* dir, char* why, std::size_t room) {
  // Emptied first, because an empty why further down means that no more exact reason was given.
  if (room > 0) why[0] = 0;
  struct stat st;
  if (::stat(dir, &st) != 0) {
    say(why, room, "the directory %s cannot be used: %s", dir, std::strerror(errno));
    return false;
  }
  ConsoleDir facts{S_ISDIR(st.st_mode), st.st_uid, static_cast<uint32_t>(st.st_mode & 07777)};
  if (const char* fault = console_dir_fault(facts, ::geteuid())) {
    say(why, room, "the directory %s %s", dir, fault);
    return false;
  }
  char path[sizeof path_];
  int len = std::snprintf(path, sizeof path, "%s/node%d.sock", dir, about_.node > 0 ? about_.node : 1);
  sockaddr_un address;
  // snprintf() returns the length it wanted, so a value of sizeof path or more means the path was
  // cut.
  if (len < 0 || static_cast<std::size_t>(len) >= sizeof path || !address_of(path, address)) {
    say(why, room, "the socket's path in %s is too long", dir);
    return false;
  }
  // Non-blocking, so that accept_all() can take connections until none is left.
  int fd = own_fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd < 0) {
    say(why, room, "no socket: %s", std::strerror(errno));
    return false;
  }
  int bound = bind_private(fd, address);
  if (bound != 0 && errno == EADDRINUSE) {
    struct stat there;
    // lstat() does not follow links: a symbolic link at the path counts as something that is not a
    // socket.
    if (::lstat(path, &there) != 0 || !S_ISSOCK(there.st_mode)) {
      say(why, room, "%s is there and is not a socket; it is left alone", path);
    } else if (someone_listens(address)) {
      say(why, room, "another door is listening on %s (the same node number?)", path);
    } else if (::unlink(path) == 0) {
      // Left by a door that died: nothing listens on it any more.
      bound = bind_private(fd, address);
    }
    // Still empty only when unlink() or the second bind failed, so errno belongs to that call.
    if (bound != 0 && !why[0]) say(why, room, "%s cannot be made: %s", path, std::strerror(errno));
  } else if (bound != 0) {
    say(why, room, "%s cannot be made: %s", path, std::strerror(errno));
  }
  if (bound != 0) {
    ::close(fd);
    return false;
  }
  // The mode is set before listen(), and until then connections are refused, so no client meets
  // the socket with another mode.
  if (::chmod(path, 0600) != 0 || ::listen(fd, kPending) != 0) {
    say(why, room, "%s cannot be offered: %s", path, std::strerror(errno));
    ::unlink(path);
    ::close(fd);
    return false;
  }
  // Set only on success. close_socket() removes the path only while this is open, so a failed
  // attempt cannot delete another door's socket.
  listen_fd_ = fd;
  copy_text(path_, sizeof path_, path);
  copy_text(crash_path, sizeof crash_path, path);
  static_cast<void>(signals_on_crash(remove_socket_on_crash));
  return true;
}

void ConsoleOffer::describe(int node, const uint8_t* caller, std::size_t n, int minutes_left,
                            const char* showing) {
  about_.node = static_cast<int16_t>(node);
  std::memset(about_.caller, 0, sizeof about_.caller);
  // Copies at most one byte less than the field holds; with the clearing above, the name always
  // ends in a zero.
  std::memcpy(about_.caller, caller, n < sizeof about_.caller - 1 ? n : sizeof about_.caller - 1);
  about_.minutes_left = minutes_left;
  copy_text(about_.text, sizeof about_.text, showing);
}

void ConsoleOffer::ending(const char* reason, int code) {
  copy_text(ended_, sizeof ended_, reason);
  end_code_ = code;
}

// cells must hold the whole screen, kScreenBytes, however few rows changed, because all of it is
// copied for later watchers.
void ConsoleOffer::present(const uint8_t* cells, ScreenRows changed, int cursor_col, int cursor_row,
                           bool cursor_visible) {
  if (screen_) screen_->present(cells, changed, cursor_col, cursor_row, cursor_visible);
  // A watcher who attaches later starts from the latest frame.
  std::memcpy(last_.cells, cells, sizeof last_.cells);
  last_.col = cursor_col;
  last_.row = cursor_row;
  last_.visible = cursor_visible;
  last_.valid = true;
}

bool ConsoleOffer::key_waiting() { return screen_ && screen_->key_waiting(); }

// With no terminal attached this gives kNoKey at once.
int ConsoleOffer::read_key() { return screen_ ? screen_->read_key() : kNoKey; }

// --- The wait ------------------------------------------------------------------

int ConsoleOffer::watch(struct pollfd* fds, int& max_ms) {
  // One listener, four pending peers, one watcher and the screen's input and output make 8, which
  // is kWatched; another descriptor here needs a larger limit.
  int n = 0;
  // Only ever shortens the wait: from -1, a deadline in 1500 ms sets 1500, and one in 300 ms then
  // sets 300.
  auto lower = [&](uint64_t in_ms) {
    int ms = static_cast<int>(in_ms);
    if (max_ms < 0 || ms < max_ms) max_ms = ms;
  };
  const uint64_t now = clock_ms();
  if (listen_fd_ >= 0) fds[n++] = {listen_fd_, POLLIN, 0};
  for (Peer& p : pending_) {
    if (p.fd < 0) continue;
    fds[n++] = {p.fd, POLLIN, 0};
    // Compared before subtracting, as the times are unsigned. A peer opened at 10000 has 500 ms
    // left at 11500 and 0 at 12500.
    lower(p.opened_ms + kRequestWaitMs > now ? p.opened_ms + kRequestWaitMs - now : 0);
  }
  if (watcher_.fd >= 0) fds[n++] = {watcher_.fd, POLLIN, 0};
  // A terminal that hung up would be ready at every poll and keep the wait from sleeping.
  if (screen_ && !screen_->hung_up()) {
    fds[n++] = {screen_->in_fd(), POLLIN, 0};
    // Watched for writing only while output is held back; an idle terminal is nearly always
    // writable and would end each wait at once.
    if (screen_->output_waiting()) {
      fds[n++] = {screen_->out_fd(), POLLOUT, 0};
      uint64_t stalled = screen_->stalled_ms(now);
      lower(stalled < kStalledWatcherMs ? kStalledWatcherMs - stalled : 0);
    }
  }
  return n;
}

void ConsoleOffer::serve(const struct pollfd* fds, int n) {
  for (int i = 0; i < n; ++i) {
    if (!fds[i].revents) continue;
    if (fds[i].fd == listen_fd_) accept_all();
    if (screen_ && fds[i].fd == screen_->in_fd() && (fds[i].events & POLLIN)) {
      screen_->key_input_seen();
      screen_->key_waiting();
    }
  }
  // Read after accept_all() has stamped the new peers. An earlier value could make the unsigned
  // now - opened_ms wrap, and a fresh peer would be closed as overdue.
  const uint64_t now = clock_ms();
  for (Peer& p : pending_) {
    if (p.fd < 0) continue;
    // Polled again rather than looked up in fds, since a peer accepted a moment ago is not in
    // there. Its request may already have arrived.
    struct pollfd probe = {p.fd, POLLIN, 0};
    if (::poll(&probe, 1, 0) > 0)
      take_request(p);
    else if (now - p.opened_ms >= kRequestWaitMs) {
      ::close(p.fd);
      p.fd = -1;
    }
  }
  serve_watcher();
}

void ConsoleOffer::accept_all() {
  for (;;) {
    int fd = own_fd(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (fd < 0) return;
    struct ucred cred = {};
    socklen_t len = sizeof cred;
    // Without credentials the uid becomes -1, which is neither the door's user nor root, so the
    // peer is refused.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) cred.uid = static_cast<uid_t>(-1);
    const bool refused = cred.uid != ::geteuid() && cred.uid != 0;
    if (refused) log_event("console-refused", cred.uid);
    Peer* slot = nullptr;
    for (Peer& p : pending_)
      if (p.fd < 0) slot = &p;
    // With all four slots taken a newcomer is closed unanswered. A slot is freed by a request or
    // after kRequestWaitMs.
    if (!slot) {
      ::close(fd);
      continue;
    }
    *slot = {fd, cred.uid, clock_ms(), refused};
  }
}

void ConsoleOffer::reply(int fd, ConsoleRecord record) {
  // Does not wait, and the result is dropped: a client that has gone or does not read loses its
  // answer, and the door carries on.
  [[maybe_unused]] ssize_t w = ::send(fd, &record, sizeof record, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// One request a connection: ask (answered, closed) or attach.
void ConsoleOffer::take_request(Peer& peer) {
  ConsoleRecord ask;
  int fds[2] = {-1, -1};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof fds)];
  struct iovec iov = {&ask, sizeof ask};
  struct msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t r = ::recvmsg(peer.fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  int received = 0;
  for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The count comes from the length: on a 64-bit system two descriptors give 24 - 16 = 8 bytes,
    // divided by 4.
    received = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
    if (received > 2) received = 2;
    std::memcpy(fds, CMSG_DATA(c), static_cast<std::size_t>(received) * sizeof(int));
  }
  const bool whole = r == static_cast<ssize_t>(sizeof ask);
  if (peer.refused) {
    // Answered only once its request is read: a socket closed with a
    // request unread would reset the connection, and the answer with it.
    ConsoleRecord no;
    no.type = ConsoleMsg::refused;
    copy_text(no.text, sizeof no.text, "only the door's own user or root may attach");
    reply(peer.fd, no);
  } else if (whole && ask.type == ConsoleMsg::attach && received == 2) {
    // Hands over the connection and both descriptors, hence the return before the closing below.
    start_watching(peer, ask, own_fd(fds[0]), own_fd(fds[1]));
    return;
  }
  // Descriptors that came with anything but a proper attach are already open in this process and
  // would leak.
  for (int i = 0; i < received; ++i) ::close(fds[i]);
  if (!peer.refused && whole && ask.type == ConsoleMsg::ask) {
    ConsoleRecord about = about_;
    about.type = ConsoleMsg::about;
    // uid and since count only while held is set; after a detach they still name the last watcher.
    about.held = watcher_.fd >= 0;
    about.uid = watcher_.uid;
    about.since = since_;
    reply(peer.fd, about);
  }
  ::close(peer.fd);
  peer.fd = -1;
}

void ConsoleOffer::start_watching(Peer& peer, const ConsoleRecord& ask, int in_fd, int out_fd) {
  ConsoleRecord answer;
  if (watcher_.fd >= 0) {
    answer.type = ConsoleMsg::busy;
    answer.uid = watcher_.uid;
    answer.since = since_;
    ::close(in_fd);
    ::close(out_fd);
  } else {
    // One byte longer than the field and zeroed, so a terminal name that fills the field still
    // ends.
    char term[sizeof ask.text + 1] = {};
    std::memcpy(term, ask.text, sizeof ask.text);
    // From here the descriptors are left to the screen; this method closes them itself only when
    // the console is busy.
    screen_ = std::make_unique<ConsoleScreen>(in_fd, out_fd, term);
    if (screen_->open()) {
      answer.type = ConsoleMsg::attached;
      watcher_ = peer;
      since_ = std::time(nullptr);
      log_event("console-attach", peer.uid);
      reply(peer.fd, answer);
      // watcher_ now owns the connection. Clearing the slot keeps it from being read or closed a
      // second time as a pending peer.
      peer.fd = -1;
      if (last_.valid) screen_->present(last_.cells, kAllScreenRows, last_.col, last_.row, last_.visible);
      return;
    }
    screen_.reset();
    answer.type = ConsoleMsg::refused;
    std::snprintf(answer.text, sizeof answer.text, "the terminal (%.40s) cannot be drawn on", term);
  }
  reply(peer.fd, answer);
  ::close(peer.fd);
  peer.fd = -1;
}

void ConsoleOffer::serve_watcher() {
  if (watcher_.fd < 0) return;
  ConsoleRecord ask;
  ssize_t r;
  // Takes every record that has arrived. The value that ends the loop then tells an idle
  // connection (EAGAIN) from one that has closed.
  while ((r = ::recv(watcher_.fd, &ask, sizeof ask, MSG_DONTWAIT)) == static_cast<ssize_t>(sizeof ask)) {
    if (ask.type == ConsoleMsg::resize && screen_) screen_->resized();
    // Returns at once, because detach() closes the descriptor the loop reads from.
    if (ask.type == ConsoleMsg::detach) return detach("watcher-left", true);
  }
  // The watcher went away (bbsbook attach killed): its terminal is given
  // back all the same, for the shell it was started from.
  if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return detach("watcher-gone", true);
  if (!screen_) return;
  if (screen_->hung_up()) return detach("hang-up", false);
  if (screen_->detach_asked()) return detach("detach-key", true);
  // Output is tried before the stall is judged, so a terminal that can take some now gets its
  // chance first.
  if (screen_->output_waiting()) screen_->pump();
  if (screen_->stalled_ms(clock_ms()) >= kStalledWatcherMs) return detach("not-reading", false);
}

// The screen is released before the record goes out: on receiving it, the other side restores its
// modes and prints, and the two must not write at once. An unreachable terminal gets no time for
// last output.
void ConsoleOffer::detach(const char* why, bool reachable) {
  if (screen_) screen_->release(false, reachable ? kLastOutputWaitMs : 0);
  screen_.reset();
  ConsoleRecord gone;
  gone.type = ConsoleMsg::detached;
  copy_text(gone.text, sizeof gone.text, why);
  reply(watcher_.fd, gone);
  ::close(watcher_.fd);
  watcher_.fd = -1;
  log_event("console-detach", watcher_.uid, why);
}

void ConsoleOffer::suspend() {
  if (screen_) screen_->suspend();
}

void ConsoleOffer::resume() {
  if (screen_) screen_->resume();
}

void ConsoleOffer::log_event(const char* event, uint32_t uid, const char* why) {
  // For example "console-detach node=3 uid=1000 reason=hang-up"; without a why the line stops
  // after the uid.
  char line[160];
  int n = std::snprintf(line, sizeof line, "%s node=%d uid=%u%s%s", event, about_.node, uid,
                        why ? " reason=" : "", why ? why : "");
  if (n > 0) log_.write(reinterpret_cast<const uint8_t*>(line), static_cast<std::size_t>(n));
}

// May run more than once, as the destructor calls it too: what is already closed or released is
// skipped.
void ConsoleOffer::end() {
  if (screen_) {
    screen_->release(true, kLastOutputWaitMs);
    screen_.reset();
    ConsoleRecord done;
    done.type = ConsoleMsg::ended;
    // Says just "ended" when ending() was never given a reason.
    copy_text(done.text, sizeof done.text, ended_[0] ? ended_ : "ended");
    done.code = end_code_;
    reply(watcher_.fd, done);
    log_event("console-detach", watcher_.uid, "door-ended");
  }
  if (watcher_.fd >= 0) ::close(watcher_.fd);
  watcher_.fd = -1;
  for (Peer& p : pending_) {
    if (p.fd >= 0) ::close(p.fd);
    p.fd = -1;
  }
  close_socket();
}

void ConsoleOffer::close_socket() {
  if (listen_fd_ < 0) return;
  ::close(listen_fd_);
  listen_fd_ = -1;
  ::unlink(path_);
  // Cleared so that a later crash does not remove a socket another door has since made at the same
  // path.
  crash_path[0] = 0;
}

}  // namespace host
