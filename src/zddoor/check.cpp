// A node's setup checked without a caller (bbsbook --check): start-up reads
// the command line, the configuration and the drop file as a session would,
// and the summary says what the session would be.
#include "platform/console.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/session_log.h"
#include "zddoor/dropfiles.h"
#include "zddoor/kit.h"
#include "zddoor/textfile.h"

namespace zddoor {
namespace {

// Labels stand in a column this wide, the values after them.
constexpr std::size_t kLabelColumn = 16;

const char* yes_no(bool b) { return b ? "yes" : "no"; }

void line_out(std::string_view text) {
  platform::crt_write(text);
  platform::crt_writeln();
}

// The line the session would have for its caller: the port, its rate and
// what carries it, or none at all for a local caller.
String port_summary() {
  if (!remote_session()) return String("local (no serial port; the sysop's terminal is the session)");
  String port = String("COM") + decimal(comport).view() + " at " +
                decimal(lockedrate != 0 ? lockedrate : baudrate).view() + " bps";
  if (lockedrate != 0) port = port + " (locked; the drop file says " + decimal(baudrate).view() + ")";
  const std::string_view carrier = platform::transport_name(comport);
  return port + ", on " + (carrier.empty() ? std::string_view("no line") : carrier);
}

String caller_summary() {
  if (username.empty()) return String("(asked for at the local logon)");
  return String(username) + " (first name '" + userfirstname.view() + "', alias '" + useralias.view() + "')";
}

void print_summary() {
  line_out(String("BbsBook check of ") + platform::paramstr(1).view() + ": a session would start");
  zdcheckline("BBS type", bbs_type_read());
  if (drop_file_opened().empty())
    zdcheckline("Drop file", "none (local logon)");
  else
    zdcheckline("Drop file", drop_file_opened());
  zdcheckline("Caller", caller_summary());
  zdcheckline("Security level", decimal(seclevel).view());
  zdcheckline("Minutes left", decimal(minutesleft).view());
  zdcheckline("ANSI", yes_no(ansicolor));
  zdcheckline("Node", decimal(nodenumber).view());
  zdcheckline("Port", port_summary());
  if (nonstandardirq != 0) zdcheckline("Interrupt line", decimal(nonstandardirq).view());
}

}  // namespace

void zdcheckline(std::string_view label, std::string_view value) {
  String line("  ");
  line = line + label;
  while (line.size() < kLabelColumn + 2) line.push_back(' ');
  platform::crt_write(line.view());
  // A value may be a host path longer than a string holds.
  platform::crt_write(value);
  platform::crt_writeln();
}

String zdfilestate(const String& name) {
  TextFile f;
  if (text_open(f, name)) {
    text_close(f);
    return "found, readable";
  }
  const platform::FileAttempt& tried = platform::last_file_attempt();
  if (!tried.exists) return "missing";
  return String("there, but cannot be read: ") + tried.reason;
}

int zddoor_check(int argc, const char* const* argv, void (*door_check)()) {
  platform::set_command_line(argc, argv);
  shared->checking = true;
  int code = 0;
  try {
    read_session();
    print_summary();
    if (door_check) door_check();
  } catch (const platform::Halt&) {
    code = 1;  // the report the session would end with, or a stop request
  }
  platform::end_of_program();
  return code;
}

}  // namespace zddoor
