// A local-logon session on the scripted host for tests that drive a door
// through the kit: a scratch directory with a configuration file, the name
// typed at the logon prompt, and a way to turn the session into a remote one.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/console.h"
#include "platform/platform.h"
#include "scripted_door/scripted_door.h"
#include "zddoor/kit.h"

namespace door_session {

// A scratch directory of its own per test, removed afterwards.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = testing::TempDir() + "bbsbook_door_XXXXXX";
    dir_ = mkdtemp(tmpl.data());
  }
  ~Scratch() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string write(const std::string& name, const std::string& content) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// The sysop's keys as the local keyboard gives them: extended keys with
// their PC scan codes.
namespace keys {
constexpr int ALT_D = ::host::kExtended | 0x20;
constexpr int F6 = ::host::kExtended | 0x40;
constexpr int F7 = ::host::kExtended | 0x41;
constexpr int F9 = ::host::kExtended | 0x43;
constexpr int F10 = ::host::kExtended | 0x44;
constexpr int HOME = ::host::kExtended | 0x47;
}  // namespace keys

// The whole local screen with the cursor and colour, as the door left them.
struct Snapshot {
  uint8_t cells[platform::kScreenBytes];
  int x, y;
  uint8_t attr;
};
inline Snapshot take_snapshot() {
  Snapshot s;
  std::memcpy(s.cells, platform::video_cells(), sizeof s.cells);
  s.x = platform::crt_wherex();
  s.y = platform::crt_wherey();
  s.attr = platform::crt_textattr();
  return s;
}

// The host of the case that is running, for the door functions.
inline scripted::Host* host = nullptr;

// Runs door() after a local logon; returns the exit code.
inline int run_local(scripted::Host& h, const Scratch& scratch, void (*door)()) {
  std::string cfg = scratch.write("door.cfg", "GAP\r\nc:\\bbs\r\nThe Test BBS\r\nSam Sysop\r\n0\r\n");
  h.line("Casey Caller");
  host = &h;
  return scripted::run(h, {cfg.c_str(), "/L"}, door);
}

// From inside a door: the caller on COM1 at 2400 bps, as a drop file would
// have set it up.
inline void go_remote() {
  zddoor::comport = 1;
  zddoor::baudrate = 2400;
  zddoor::open_port(1);
  zddoor::set_port(2400, 8, 0, 1);
}

// A screen row (1..25) without its trailing blanks.
inline std::string row_text(int row) {
  std::string s = scripted::screen_row(row);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace door_session
