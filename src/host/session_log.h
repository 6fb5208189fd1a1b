// The session log file (BBSBOOK_LOG): lines appended with O_APPEND, each in
// one write, so that every node of a BBS can share one file without lines
// running into each other. A log that cannot be opened or written is
// noted once on standard error and otherwise changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class SessionLog {
 public:
  // Opens the file for appending, creating it if need be; no path (or an
  // empty one), no log.
  explicit SessionLog(const char* path);
  ~SessionLog();
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  // One line: the time, the program and its process id, then the text
  // (CP437, shown as its glyphs in UTF-8), then a line end.
  void write(const uint8_t* text, std::size_t n);
  // Says on standard error that writing failed, if it did. Called once the
  // terminal is the sysop's again, so the note does not land in the screen.
  void note_write_failure();

 private:
  void note(const char* what, int error);

  std::string path_;
  int fd_ = -1;
  int write_error_ = 0;
  bool noted_ = false;
};

}  // namespace host
