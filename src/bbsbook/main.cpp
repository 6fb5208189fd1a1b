// bbsbook CONFIG [/L | IRQ] [/D:PATH]: the BBS listing door; bbsbook
// --check CONFIG [/D:PATH] [IRQ]: its setup checked without a caller.
#include <cstdio>
#include <cstring>

#include "bbsbook/bbsbook.h"
#include "host/console_attach.h"
#include "host/linux_host.h"
#include "host/posix_descriptors.h"
#include "platform/board.h"
#include "platform/host_seam.h"
#include "zddoor/zddoor.h"

namespace {

constexpr char kUsage[] =
    "Usage: bbsbook CONFIG [/L | IRQ] [/D:PATH]\n"
    "       bbsbook attach [--dir DIR] [NODE | SOCKET]\n"
    "       bbsbook --check CONFIG [/D:PATH] [IRQ]\n"
    "       bbsbook --help | --version\n"
    "\n"
    "A BBS door: shows the caller a menu of BBS listings and pages through them.\n"
    "\n"
    "  CONFIG     the door's configuration file (BBS type, drop-file directory,\n"
    "             BBS name, sysop name, locked port rate)\n"
    "  /L         local logon: asks for a name, no serial port\n"
    "  IRQ        normal logon through the drop file, serial port on interrupt\n"
    "             line IRQ (1..15)\n"
    "  /D:PATH    the drop file, or the directory holding it, in place of the\n"
    "             configuration's line 2\n"
    "  --check    read the configuration and the drop file as a session would,\n"
    "             opening nothing on the caller's line, and print what the\n"
    "             session would be (exit 0), or the report it would end with\n"
    "             (exit 1)\n"
    "  --help     show this help and exit\n"
    "  --version  show the name and version and exit\n"
    "  attach     list the doors that offer their console, or take over the\n"
    "             console of one (Ctrl-] detaches); see bbsbook attach --help\n"
    "\n"
    "Settings (environment):\n"
    "  BBSBOOK_COM1..4  each serial port's transport: a device, fd:N, telnet:N,\n"
    "                   telnet:N,negotiate, listen:PORT, connect:PORT,\n"
    "                   connect:HOST:PORT, connect:PATH or stdio\n"
    "  BBSBOOK_CALLER   the caller's terminal: cp437 (default), utf8, vt, auto\n"
    "  BBSBOOK_LOG      a session log file to append to\n"
    "  BBSBOOK_CONSOLE  a directory where a door with no terminal of the sysop's\n"
    "                   offers its console as node<N>.sock (bbsbook attach)\n"
    "  BBSBOOK_LISTINGS the directory of the listings (default: the current one)\n"
    "  BBSBOOK_DRIVE_X  the directory that DOS drive X: stands for\n"
    "  COMSPEC          the shell that the sysop's ALT+D runs\n"
    "\n"
    "See bbsbook(1).\n";

// The pieces are joined at compile time, so the build must define BBSBOOK_VERSION as a quoted
// string.
constexpr char kVersion[] = "bbsbook " BBSBOOK_VERSION "\n";

// --help and --version answer on standard output; every other command line
// is the door's own.
bool answered_option(int argc, char** argv) {
  // Without an argument there is no string at argv[1] to compare; the bare command goes on to the
  // door.
  if (argc < 2) return false;
  // Only the first argument is compared, in full and by case, so "CONFIG --help" is passed to the
  // door.
  const char* text = std::strcmp(argv[1], "--help") == 0      ? kUsage
                     : std::strcmp(argv[1], "--version") == 0 ? kVersion
                                                              : nullptr;
  if (!text) return false;
  // Both texts bring their own final line end, which fputs, unlike puts, does not add to.
  std::fputs(text, stdout);
  return true;
}

bool is_check(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], "--check") == 0; }

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a BBS that starts the door with 0 to 2
  // closed would have its first files, pipes or line land on them.
  host::posix::open_standard_descriptors();
  if (answered_option(argc, argv)) return std::fflush(stdout) == 0 ? 0 : 1;
  if (argc >= 2 && std::strcmp(argv[1], "attach") == 0) return host::attach_main(argc - 1, argv + 1);
  platform::attach_host(host::linux_host());
  // On Linux the board answers as a host of virtual machines (Windows in
  // enhanced mode), so every time-slice release is a wait in poll().
  platform::set_board(platform::Board{});
  if (is_check(argc, argv)) {
    // A check prints on standard output, even for a node whose caller
    // would be on it.
    host::linux_host().without_caller();
    // The door's own command line follows the option: CONFIG is its first.
    argv[1] = argv[0];
    return zddoor::zddoor_check(argc - 1, argv + 1, bbsbook::door_check);
  }
  return zddoor::zddoor_run(argc, argv, bbsbook::door_main);
}
