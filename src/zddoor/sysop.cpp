// The local keyboard with the sysop's function keys: ordinary keys go back
// to the caller of kreadkey, extended keys are acted on and swallowed. Also
// the drop to the command shell and the repaint of a saved screen.
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/shell.h"
#include "zddoor/kit.h"

namespace zddoor {
namespace {

constexpr int16_t kMinutesStep = 5;
// The remembered directory could not be entered again after the shell.
constexpr int kDirectoryFault = 1;

constexpr int kRepaintRows = 23;
// The last row stops short of its two last cells, so that nothing scrolls.
constexpr int kLastRowCells = 78;

void take_five() {
  minutesleft = static_cast<int16_t>(minutesleft - kMinutesStep);
  log_time_changed("time-taken");
  display_status_line(false);
}

void give_five() {
  minutesleft = static_cast<int16_t>(minutesleft + kMinutesStep);
  log_time_changed("time-given");
  display_status_line(false);
}

void quit_door() { end_because(Ending::sysop_exit); }

void start_chat() {
  if (!chat) chat_mode();
}

void toggle_help() {
  help = !help;
  display_status_line(true);
}

// The shell runs on the sysop's terminal while the caller reads the notice.
// Whether it started is not asked: the door carries on either way.
void run_shell(const String& comspec) {
  log_event("shell-begin");
  platform::shell_exec(comspec);
  log_event("shell-end");
}

void drop_to_dos() {
  // With no shell named there is nothing to drop to: the sysop is told so,
  // and the caller is not told the sysop has gone.
  const String comspec = platform::dos_getenv("COMSPEC");
  if (comspec.empty()) {
    status_note("no shell: COMSPEC is not set");
    return;
  }
  const DoorPlace place = where_the_door_is();
  Save80(1, 1, 80, 25, screen_buffers->videobuffer);
  zdsetcolor(14, 0);
  zdwriteln("");
  zdwriteln("Your sysop has dropped to DOS.....");
  const int d = platform::dos_getdisk();
  // The host's whole path: a directory deeper than a DOS string holds can
  // still be entered again.
  platform::HostDirectory cd;
  const bool cd_known = platform::dos_getcwd(cd);
  platform::crt_set_textattr(7);
  clear_status_rows();
  platform::crt_clrscr();
  platform::crt_writeln("Type EXIT to return to the door.....");
  run_shell(comspec);
  platform::dos_setdisk(d);
  if (!cd_known || !platform::dos_chdir(cd)) end_because(Ending::fatal_fault, kDirectoryFault);
  Restore80(1, 1, 80, 25, screen_buffers->videobuffer);
  platform::crt_gotoxy(place.x, place.y);
  back_to_door_screen(place, screen_buffers->videobuffer, zdsetcolor, zdgotoxy);
}

struct SysopKey {
  uint8_t scan;
  void (*action)();
};
constexpr SysopKey sysop_keys[] = {
    {0x20, drop_to_dos},  // ALT+D
    {0x40, take_five},    // F6
    {0x41, give_five},    // F7
    {0x43, quit_door},    // F9
    {0x44, start_chat},   // F10
    {0x47, toggle_help},  // HOME
};

void act_on(uint8_t scan) {
  for (const SysopKey& key : sysop_keys) {
    if (key.scan == scan) {
      key.action();
      return;
    }
  }
}

}  // namespace

char kreadkey() {
  const uint8_t c = platform::crt_readkey();
  if (c != 0) return static_cast<char>(c);
  act_on(platform::crt_readkey());
  return '\0';
}

void repaint_saved_screen(const uint8_t* saved) {
  uint8_t attr = 0;
  for (int row = 1; row <= kRepaintRows; ++row) {
    const int cells = row == kRepaintRows ? kLastRowCells : platform::kScreenCols;
    const uint8_t* v = saved + (row - 1) * platform::kRowBytes;
    for (int col = 1; col <= cells; ++col, v += platform::kCellBytes) {
      if (ansicolor && v[1] != attr) {
        attr = v[1];
        zdwrite(ibmtoansi(attr));
      }
      zdwrite(String(reinterpret_cast<const char*>(v), 1));
    }
  }
}

DoorPlace where_the_door_is() {
  return {static_cast<int16_t>(platform::crt_wherex()), static_cast<int16_t>(platform::crt_wherey()),
          zdgetforeground(), zdgetbackground()};
}

void back_to_door_screen(const DoorPlace& place, const uint8_t* saved, void (*colour)(int16_t, int16_t),
                         void (*gotoxy)(int16_t, int16_t)) {
  colour(place.fore, place.back);
  zdclrscr();
  repaint_saved_screen(saved);
  colour(place.fore, place.back);
  zdwrite(" \b");
  gotoxy(place.x, place.y);
}

}  // namespace zddoor
