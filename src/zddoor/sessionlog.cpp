// The session log: one line for each thing worth knowing afterwards (the
// start, a start-up report, a file that could not be shown, the ending),
// told to the platform, which writes it where the sysop asked. Nothing the
// caller types ever goes into it.
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/session_log.h"
#include "zddoor/kit.h"

namespace zddoor {
namespace {

struct LogState {
  bool started = false;     // the start line is written
  bool node_known = false;  // the drop file has been read (or a local logon done)
  Ending ending = Ending::none;
};
platform::Kept<LogState> log_state;

constexpr const char* kEndingNames[] = {
    "none",  // never written: an ending always has a name by then
    "quit",       "time-limit",  "inactivity",  "carrier-loss",
    "sysop-exit", "stop-signal", "fatal-fault", "start-up-error",
};

// A line being put together, in fixed space; what does not fit is cut.
class LogLine {
 public:
  // Every line names its node, so that one log can serve every node; a
  // report before the drop file has told the node shows it as unknown.
  explicit LogLine(const char* event) {
    add(event);
    if (log_state->node_known)
      number(" node=", nodenumber);
    else
      add(" node=?");
  }
  LogLine& add(std::string_view s) {
    for (char c : s)
      if (length_ < sizeof text_) text_[length_++] = c;
    return *this;
  }
  LogLine& number(const char* key, int32_t value) { return add(key).add(decimal(value).view()); }
  // A value that may hold blanks, in double quotes; a quote or backslash in
  // it is escaped, so the value always ends at the first bare quote.
  LogLine& quoted(const char* key, std::string_view value) {
    add(key).add("\"");
    for (char c : value) {
      if (c == '"' || c == '\\') add("\\");
      add(std::string_view(&c, 1));
    }
    return add("\"");
  }
  // A check of the setup is no session: it writes nothing to the log.
  void write() const {
    if (!shared->checking) platform::log_line(std::string_view(text_, length_));
  }

 private:
  char text_[1024];
  std::size_t length_ = 0;
};

Ending settled_ending(int code) {
  if (log_state->ending != Ending::none) return log_state->ending;
  if (platform::stop_requested()) return Ending::stop_signal;
  // Without a reason of its own, an ending is the door program's: its quit.
  return code != 0 ? Ending::fatal_fault : Ending::quit;
}

}  // namespace

void log_node_known() { log_state->node_known = true; }

void log_start(std::string_view bbs_type) {
  log_state->started = true;
  LogLine line("start");
  line.add(" type=").add(bbs_type);
  line.quoted(" caller=", username).number(" level=", seclevel).number(" minutes=", minutesleft);
  if (!remote_session()) {
    line.add(" port=local");
  } else {
    line.number(" port=COM", comport).add(" transport=").add(platform::transport_name(comport));
  }
  line.number(" rate=", lockedrate != 0 ? lockedrate : baudrate).write();
}

void log_report(std::initializer_list<std::string_view> pieces, std::string_view detail) {
  LogLine line("report");
  line.add(" ");
  for (std::string_view piece : pieces) line.add(piece);
  if (!detail.empty()) line.quoted(" why=", detail);
  line.write();
}

void log_file_missing(const String& name) { LogLine("file-missing").quoted(" file=", name).write(); }

void log_file_failed(const String& name, std::string_view why) {
  LogLine line("file-failed");
  line.quoted(" file=", name);
  if (!why.empty()) line.quoted(" why=", why);
  line.write();
}

void log_event(const char* event) { LogLine{event}.write(); }

void log_time_changed(const char* event) {
  LogLine(event).number(" minutes=", minutesleft).number(" left=", zdtimeleft()).write();
}

void log_ending(Ending why) {
  if (log_state->ending == Ending::none) log_state->ending = why;
}

bool ending_begun() { return log_state->ending != Ending::none || platform::exiting(); }

void end_because(Ending why, int code) {
  log_ending(why);
  end_program(code);
}

void log_end(int code) {
  LogLine line("end");
  const Ending ending = settled_ending(code);
  const char* reason = kEndingNames[static_cast<int>(ending)];
  platform::crt_describe_ending(reason, code);
  line.add(" reason=").add(reason);
  if (ending == Ending::stop_signal && *platform::stop_signal())
    line.add(" signal=").add(platform::stop_signal());
  line.number(" exit=", code).number(" used=", log_state->started ? zdtimeon() : 0).write();
}

}  // namespace zddoor
