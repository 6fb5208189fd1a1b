// Host file access against names that are not plain files: the door must
// refuse them at once rather than wait on them.
#include "host/posix_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string scratch_name(const char* leaf) {
  std::string tmpl = testing::TempDir() + "bbsbook_files_XXXXXX";
  return std::string(mkdtemp(tmpl.data())) + "/" + leaf;
}

TEST(PosixFiles, FifoIsRefusedWithoutWaitingForAWriter) {
  std::string path = scratch_name("Local.dat");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // In a child with an alarm: an open that waits for a writer never ends.
  EXPECT_EXIT(
      {
        alarm(2);
        std::exit(host::posix::file_open(path.c_str(), host::OpenMode::read_only) == -1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  unlink(path.c_str());
}

TEST(PosixFiles, DirectoryIsRefused) {
  std::string path = scratch_name("Local.dat");
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  EXPECT_EQ(host::posix::file_open(path.c_str(), host::OpenMode::read_only), -1);
  rmdir(path.c_str());
}

}  // namespace
