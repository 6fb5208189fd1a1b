// The session log file as the Linux host writes it: whole lines appended,
// control bytes shown as glyphs so that no text can forge or break a line,
// and a log that cannot be opened or written dropped without a fault.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>

#include "host/session_log.h"

namespace {

std::string scratch_name(const char* leaf) {
  std::string tmpl = testing::TempDir() + "bbsbook_log_XXXXXX";
  return std::string(mkdtemp(tmpl.data())) + "/" + leaf;
}

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write(host::SessionLog& log, std::string_view text) {
  log.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// What follows the time and the process id on each line.
std::string events(const std::string& log) {
  static const std::regex prefix(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} bbsbook\[\d+\]: )");
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line)) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, prefix)) << line;
    out += m.suffix().str() + "\n";
  }
  return out;
}

TEST(SessionLogFile, AppendsToWhatIsThere) {
  std::string path = scratch_name("sessions.log");
  { std::ofstream(path) << "an earlier line\n"; }
  {
    host::SessionLog log(path.c_str());
    write(log, "start node=1");
    write(log, "end node=1");
  }
  host::SessionLog again(path.c_str());
  write(again, "start node=2");
  std::string all = contents(path);
  ASSERT_EQ(all.rfind("an earlier line\n", 0), 0u) << all;
  EXPECT_EQ(events(all.substr(16)), "start node=1\nend node=1\nstart node=2\n");
}

TEST(SessionLogFile, ControlBytesAndCp437AreGlyphs) {
  std::string path = scratch_name("sessions.log");
  host::SessionLog log(path.c_str());
  // A name holding a line end and an escape, and the report's square.
  write(log, "start caller=\"A\nB\r\x1b[2J\" \xFE");
  EXPECT_EQ(events(contents(path)), "start caller=\"A\u25D9B\u266A\u2190[2J\" \u25A0\n");
}

TEST(SessionLogFile, NoPathIsNoLogAndNoNote) {
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    testing::internal::CaptureStderr();
    {
      host::SessionLog log(path);
      write(log, "start node=1");
      log.note_write_failure();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(SessionLogFile, AFailedWriteIsNotedOnce) {
  testing::internal::CaptureStderr();
  {
    host::SessionLog log("/dev/full");
    write(log, "start node=1");
    write(log, "end node=1");
    log.note_write_failure();
    log.note_write_failure();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "bbsbook: session log /dev/full could not be written: No space left on device\n");
}

TEST(SessionLogFile, AFileThatCannotBeOpenedIsNotedOnce) {
  std::string path = scratch_name("no-such-dir/sessions.log");
  testing::internal::CaptureStderr();
  {
    host::SessionLog log(path.c_str());
    write(log, "start node=1");
    log.note_write_failure();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "bbsbook: session log " + path + " cannot be opened: No such file or directory\n");
}

TEST(SessionLogFile, AFifoNobodyReadsIsRefusedAtOnce) {
  std::string path = scratch_name("sessions.fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // In a child with an alarm: an open that waits for a reader never ends.
  EXPECT_EXIT(
      {
        alarm(2);
        host::SessionLog log(path.c_str());
        write(log, "start node=1");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "cannot be opened: No such device or address");
  unlink(path.c_str());
}

}  // namespace
