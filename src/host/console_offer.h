// The door's console offered to a sysop who has no terminal of the door's:
// a Unix-domain socket DIR/node<N>.sock that `bbsbook attach` connects to,
// as tmux's clients reach its server. Only the door's own user or root get
// in (the peer's credentials, besides the socket's mode 0600 in a directory
// no one else may write). One watcher at a time holds the console: its
// terminal becomes the sysop's terminal (ConsoleScreen); others may ask
// what the door shows. Nothing here ever makes the door wait.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

#include "host/console_protocol.h"
#include "host/console_screen.h"
#include "host/session_log.h"

namespace host {

// What the directory's rules need to know of it.
struct ConsoleDir {
  bool is_directory = false;
  uint32_t owner = 0;
  uint32_t mode = 0;  // permission bits, sticky included
};
// Why the directory may not hold the console's socket for `user`, or
// nullptr when it may: it must belong to the user or to root and be
// writable by no one else, or be sticky and belong to the user.
const char* console_dir_fault(const ConsoleDir& dir, uint32_t user);

class ConsoleOffer {
 public:
  explicit ConsoleOffer(SessionLog& log) : log_(log) {}
  ~ConsoleOffer();
  ConsoleOffer(const ConsoleOffer&) = delete;
  ConsoleOffer& operator=(const ConsoleOffer&) = delete;

  // Listens on DIR/node<N>.sock for the node last described. False, with
  // a sentence saying why in `why`, when the console cannot be offered;
  // nothing is then left behind.
  bool listen(const char* dir, char* why, std::size_t room);
  bool listening() const { return listen_fd_ >= 0; }
  const char* socket_path() const { return path_; }

  // What a sysop listing the doors is told.
  void describe(int node, const uint8_t* caller, std::size_t n, int minutes_left, const char* showing);
  int node() const { return about_.node; }
  // How the session ended, for the watcher.
  void ending(const char* reason, int code);

  void present(const uint8_t* cells, ScreenRows changed, int cursor_col, int cursor_row, bool cursor_visible);
  bool key_waiting();
  int read_key();
  bool key_buffered() const { return screen_ && screen_->key_buffered(); }

  // Appends to fds what a wait watches for the console (at most kWatched)
  // and lowers max_ms (negative: no limit) to its next deadline; returns
  // how many were added.
  static constexpr int kWatched = 8;
  int watch(struct pollfd* fds, int& max_ms);
  // After the wait: the same descriptors as watch() gave, with their events.
  void serve(const struct pollfd* fds, int n);

  // The attached terminal, or nullptr.
  ConsoleScreen* screen() { return screen_.get(); }
  void suspend();
  void resume();
  // The door ends: its last screen stays on an attached terminal, the
  // watcher hears how it ended, and the socket is removed.
  void end();

 private:
  struct Peer {
    int fd = -1;
    uint32_t uid = 0;
    uint64_t opened_ms = 0;
    bool refused = false;  // not the door's user nor root: told so after its request
  };
  void accept_all();
  void take_request(Peer& peer);
  void start_watching(Peer& peer, const ConsoleRecord& ask, int in_fd, int out_fd);
  void serve_watcher();
  void detach(const char* why, bool reachable);
  void reply(int fd, ConsoleRecord record);
  void log_event(const char* event, uint32_t uid, const char* why = nullptr);
  void close_socket();

  SessionLog& log_;
  int listen_fd_ = -1;
  char path_[108] = {};
  ConsoleRecord about_;
  char ended_[64] = {};
  int end_code_ = 0;
  static constexpr int kPending = 4;
  Peer pending_[kPending];
  Peer watcher_;
  std::time_t since_ = 0;
  std::unique_ptr<ConsoleScreen> screen_;
  struct LastFrame {
    uint8_t cells[kScreenBytes] = {};
    int col = 1, row = 1;
    bool visible = true;
    bool valid = false;
  } last_;
};

}  // namespace host
