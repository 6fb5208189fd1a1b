// Start-up from the command line and the configuration file, the local
// logon, the exit handler, and the one way the program ends.
#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/number.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/serial_lines.h"
#include "platform/session_log.h"
#include "zddoor/kit.h"
#include "zddoor/textfile.h"

namespace zddoor {
namespace {

constexpr char kReportPrefix[] = "\xFE ";

struct BbsType {
  const char* keyword;
  void (*reader)();
};

constexpr BbsType bbs_types[] = {
    {"GAP", door_sys},    {"PCB", pcboard},       {"SF", sfdoors_dat}, {"RBBS", dorinfo1_def},
    {"WC", callinfo_bbs}, {"TRIBBS", tritel_sys}, {"WWIV", chain_txt}, {"DOOR32", door32_sys},
};

// The BBS type that start-up read the caller as, for the session log, and
// the second line of the report to come.
struct StartupState {
  const char* bbs_type = "local";
  char detail[4400] = {};
  std::size_t detail_length = 0;
};
platform::Kept<StartupState> startup_state;

constexpr char kDetailIndent[] = "  ";

std::string_view detail_text() { return {startup_state->detail, startup_state->detail_length}; }

// A report in pieces, after the report prefix: the name it quotes may be
// a host path longer than a string holds, and is shown and logged whole.
// The line under it, when there is one, says what was tried and why it
// failed.
[[noreturn]] void report_pieces_and_end(std::string_view first, std::string_view name = {},
                                        std::string_view last = {}) {
  if (!shared->checking) platform::crt_write("\a\a");
  for (std::string_view piece : {std::string_view(kReportPrefix), first, name, last})
    platform::crt_write(piece);
  platform::crt_writeln();
  if (!detail_text().empty()) {
    platform::crt_write(kDetailIndent);
    platform::crt_write(detail_text());
    platform::crt_writeln();
  }
  log_report({kReportPrefix, first, name, last}, detail_text());
  end_because(Ending::start_up_error);
}

[[noreturn]] void quoted_report_and_end(std::string_view prefix, std::string_view what) {
  report_pieces_and_end(prefix, what, "'!");
}

// /D:PATH, in either case, as any parameter after the first; the last one
// counts. Parameter 2 keeps its own meaning besides.
void take_drop_path() {
  for (int n = 2; n <= platform::paramcount(); ++n) {
    String parameter = platform::paramstr(n);
    if (makeup(parameter.substr(0, 3)) == "/D:") drop_path_given(parameter.substr(3));
  }
}

// The locked rate: the next run of the file (it may stand on a later line),
// which must be a number when there is one.
bool read_locked_rate(TextFile& f) {
  String run;
  lockedrate = 0;
  if (!text_readrun(f, run)) return false;
  if (run.empty() || platform::parse_number_field(run.view(), lockedrate)) return true;
  report_detail(
      {"line ", decimal(static_cast<int32_t>(f.run_line)).view(), ": '", run.view(), "' is not a number"});
  return false;
}

void explain_bbs_type(const String& keyword) {
  String known;
  for (const BbsType& t : bbs_types) known = known + (known.empty() ? "" : ", ") + t.keyword;
  report_detail({"line 1: '", keyword.view(), "' is none of ", known.view()});
}

// A local session has the sysop's terminal as its only side: one the door
// cannot draw on would run blind, with no keys, until the inactivity guard.
void check_local_screen() {
  const char* why = platform::crt_screen_cannot_draw();
  if (!why) return;
  report_detail(
      {why, ": set TERM to the terminal's type (such as xterm-256color), or give the door a caller"});
  report_and_end("ERROR: A local session needs a screen, and this terminal cannot be drawn on!");
}

// A port's transport set by the BBS while the drop file names a local
// caller: the session is local, as the drop file says, and the sysop is
// told why the line goes unused.
void tell_of_unused_lines() {
  if (remote_session()) return;
  for (int com = 1; com <= 4; ++com) {
    if (!platform::line_named_by_sysop(com)) continue;
    char name[] = "BBSBOOK_COMn";
    name[sizeof name - 2] = static_cast<char>('0' + com);
    String text = String(name) + "=" + platform::dos_getenv(name).view() +
                  " is set, but the drop file names a local caller: the session runs locally";
    platform::sysop_notice(text.view());
  }
}

void local_logon() {
  check_local_screen();
  // A check has nobody to ask: the session would ask the sysop.
  if (shared->checking) return;
  platform::crt_write(report_text("Local Logon"));
  platform::crt_writeln();
  do {
    platform::crt_write(report_text("Please enter your name: "));
    // The keyboard has gone (end of input): nobody can ever answer. A stop
    // signal ends the prompt as well, and is the ending the log names.
    if (!platform::crt_readln(username))
      end_because(platform::stop_requested() ? Ending::stop_signal : Ending::start_up_error);
  } while (username.empty());
}

void derive_first_name() {
  userfirstname = username;
  for (std::size_t i = 0; i < username.size(); ++i) {
    if (username[i] == ' ') {
      userfirstname = username.substr(0, i);
      break;
    }
  }
}

// Parameter 2 that is a number too large for 32 bits is no line either: it
// must not wrap to one (4294967311 is not 15).
void take_nonstandard_irq() {
  if (platform::paramcount() < 2) return;
  const String parameter = platform::paramstr(2);
  int32_t value = platform::number_or_zero(parameter.view());
  if (value < 0 || value > 15 || platform::number_out_of_range(parameter.view())) {
    report_detail(
        {"parameter 2 is '", parameter.view(), "': an interrupt line is 1 to 15, or 0 for the port's own"});
    report_and_end("ERROR: Invalid Nonstandard IRQ!");
  }
  nonstandardirq = static_cast<int16_t>(value);
}

// A remote caller needs a port whose line the door can open: the card's
// ports are COM1 to COM4, and a drop file naming another would leave the
// session with no line at all.
void check_callers_port() {
  if (!remote_session() || (comport >= 0 && comport <= 4)) return;
  const String port = String("COM") + decimal(comport).view();
  report_detail({"the drop file names ", port.view(),
                 "; the door's ports are COM1 to COM4 (BBSBOOK_COM1 to BBSBOOK_COM4)"});
  report_and_end(String("ERROR: No line for the caller's port ") + port.view() + "!");
}

// The serial card sits on the line the sysop names: the board is told,
// as a PC's card is jumpered, before the driver opens the port.
void wire_serial_card() {
  if (comport >= 1 && comport <= 4) platform::uart_set_irq_line(comport, nonstandardirq);
}

void record_time_on() {
  uint16_t h, m, s, hs;
  platform::gettime(h, m, s, hs);
  timeonh = h;
  timeonm = m;
  timeons = s;
}

void set_up_screen() {
  platform::crt_set_checksnow(false);
  // The node is known from here: a console offered for the session is
  // offered under its number.
  describe_session();
  platform::crt_screen_begin();
  platform::crt_set_textattr(7);
  platform::crt_window(1, 1, 80, 25);
  platform::crt_clrscr();
  platform::crt_window(1, 1, 80, 23);
  display_status_line(true);
}

}  // namespace

String makeup(const String& s) {
  String up = s;
  for (std::size_t i = 0; i < up.size(); ++i)
    if (up[i] >= 'a' && up[i] <= 'z') up[i] = static_cast<char>(up[i] - 'a' + 'A');
  return up;
}

void report_detail(std::initializer_list<std::string_view> pieces) {
  std::size_t& length = startup_state->detail_length;
  length = 0;
  for (std::string_view piece : pieces) {
    std::size_t n = std::min(piece.size(), sizeof startup_state->detail - length);
    std::copy_n(piece.data(), n, startup_state->detail + length);
    length += n;
  }
}

void report_file_detail() {
  const platform::FileAttempt& tried = platform::last_file_attempt();
  // A file that is there but may not be written fails the existence test:
  // the line says which access was asked for.
  const char* how =
      tried.for_writing && tried.exists ? ", opened to read and write (as the existence test does)" : "";
  const char drive[] = {tried.unmapped_drive, '\0'};
  if (!tried.unmapped_drive) {
    report_detail({tried.path, how, ": ", tried.reason});
    return;
  }
  report_detail({tried.path, how, ": ", tried.reason, "; drive ", drive, ": was dropped, as BBSBOOK_DRIVE_",
                 drive, " (the letter in upper case) is not set"});
}

String report_text(std::string_view text) { return String(kReportPrefix) + text; }

void report_and_end(const String& text) { report_pieces_and_end(text.view()); }

void end_program(int code) { platform::halt(code); }

void read_config() {
  if (platform::paramcount() < 1) report_and_end("ERROR: Config file name not specified on command line!");
  configthere = true;
  // Opened and reported by its whole name, however long.
  const std::string_view config_name = platform::param_text(1);
  TextFile f;
  if (!text_open(f, config_name)) {
    configthere = false;
    report_file_detail();
    quoted_report_and_end("ERROR: Unable to open file '", config_name);
  }
  text_skip_bom(f);
  String bbs_type;
  bool read = text_readln(f, bbs_type) && text_readln(f, doorfilepath) && text_readln(f, bbsname) &&
              text_readln(f, sysopname) && read_locked_rate(f);
  bool closed = text_close(f);
  if (!read || !closed) {
    configthere = false;
    if (detail_text().empty())
      report_detail({platform::last_file_attempt().path, ": the file could not be read"});
    quoted_report_and_end("Error in configuration file '", config_name);
  }
  take_drop_path();
  if (platform::paramcount() >= 2 && makeup(platform::paramstr(2)) == "/L") {
    local_logon();
    log_node_known();
    return;
  }
  // A path from the command line comes ready: it names its own directory.
  if (!drop_path_was_given() && (doorfilepath.back() != '\\' || doorfilepath.empty()))
    doorfilepath.push_back('\\');
  String keyword = makeup(bbs_type);
  const BbsType* chosen = nullptr;
  for (const BbsType& t : bbs_types) {
    if (keyword == t.keyword) {
      chosen = &t;
      break;
    }
  }
  if (!chosen) {
    configthere = false;
    explain_bbs_type(keyword);
    quoted_report_and_end("Error in configuration--invalid BBS type '", keyword);
  }
  startup_state->bbs_type = chosen->keyword;
  chosen->reader();
  log_node_known();
  tell_of_unused_lines();
  if (lockedrate != 0) {
    String locked = report_text("Serial port locked at: ") + decimal(lockedrate).view();
    platform::crt_write(locked.view());
    platform::crt_writeln();
    log_report({locked.view()});
  }
}

void read_session() {
  configthere = false;
  read_config();
  derive_first_name();
  take_nonstandard_irq();
  check_callers_port();
  if (!remote_session()) check_local_screen();
}

void startup() {
  multitasker = _detect_multitasker();
  shared->exit_registered = true;
  if (platform::video_mode_at_start() == 7) VideoOffset = 0xB000;
  read_session();
  wire_serial_card();
  open_port(comport);
  set_port(lockedrate != 0 ? lockedrate : baudrate, 8, 0, 1);
  record_time_on();
  set_up_screen();
  log_start(startup_state->bbs_type);
}

const char* bbs_type_read() { return startup_state->bbs_type; }

void zddoorexit() {
  zdsetcolor(7, 0);
  close_port();
  platform::crt_set_textattr(7);
  platform::crt_window(1, 24, 80, 25);
  platform::crt_clrscr();
}

int zddoor_run(int argc, const char* const* argv, void (*door)()) {
  platform::set_command_line(argc, argv);
  int code = 0;
  try {
    startup();
    door();
  } catch (const platform::Halt& h) {
    code = h.code;
  }
  log_end(code);
  if (shared->exit_registered) {
    platform::begin_exit();
    try {
      zddoorexit();
    } catch (const platform::Halt&) {
      // An ending raised inside the handler: the handler still runs once.
    }
  }
  platform::end_of_program();
  return code;
}

}  // namespace zddoor
