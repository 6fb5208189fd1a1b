// Start-up from the command line and the configuration file, the local
// logon, the exit handler, and the one way the program ends.
#include <initializer_list>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/number.h"
#include "platform/platform.h"
#include "platform/ports.h"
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

// The BBS type that start-up read the caller as, for the session log.
struct StartupState {
  const char* bbs_type = "local";
};
platform::Kept<StartupState> startup_state;

// A report in pieces, after the report prefix: the name it quotes may be
// a host path longer than a string holds, and is shown and logged whole.
[[noreturn]] void report_pieces_and_end(std::string_view first, std::string_view name = {},
                                        std::string_view last = {}) {
  platform::crt_write("\a\a");
  for (std::string_view piece : {std::string_view(kReportPrefix), first, name, last})
    platform::crt_write(piece);
  platform::crt_writeln();
  log_report({kReportPrefix, first, name, last});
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

void local_logon() {
  platform::crt_write(report_text("Local Logon"));
  platform::crt_writeln();
  do {
    platform::crt_write(report_text("Please enter your name: "));
    // The keyboard has gone (end of input): nobody can ever answer.
    if (!platform::crt_readln(username)) end_because(Ending::start_up_error);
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

void take_nonstandard_irq() {
  if (platform::paramcount() < 2) return;
  int32_t value = platform::number_or_zero(platform::paramstr(2).view());
  if (value < 0 || value > 15) report_and_end("ERROR: Invalid Nonstandard IRQ!");
  nonstandardirq = static_cast<int16_t>(value);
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
    quoted_report_and_end("ERROR: Unable to open file '", config_name);
  }
  String bbs_type;
  bool read = text_readln(f, bbs_type) && text_readln(f, doorfilepath) && text_readln(f, bbsname) &&
              text_readln(f, sysopname) && text_readnum(f, lockedrate);
  bool closed = text_close(f);
  if (!read || !closed) {
    configthere = false;
    quoted_report_and_end("Error in configuration file '", config_name);
  }
  take_drop_path();
  if (platform::paramcount() >= 2 && makeup(platform::paramstr(2)) == "/L") {
    local_logon();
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
    quoted_report_and_end("Error in configuration--invalid BBS type '", keyword);
  }
  startup_state->bbs_type = chosen->keyword;
  chosen->reader();
  if (lockedrate != 0) {
    String locked = report_text("Serial port locked at: ") + decimal(lockedrate).view();
    platform::crt_write(locked.view());
    platform::crt_writeln();
    log_report({locked.view()});
  }
}

void startup() {
  multitasker = _detect_multitasker();
  configthere = false;
  shared->exit_registered = true;
  if (platform::video_mode_at_start() == 7) VideoOffset = 0xB000;
  read_config();
  derive_first_name();
  take_nonstandard_irq();
  wire_serial_card();
  open_port(comport);
  set_port(lockedrate != 0 ? lockedrate : baudrate, 8, 0, 1);
  record_time_on();
  set_up_screen();
  log_start(startup_state->bbs_type);
}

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
