// The console a door offers on a Unix socket: which directories may hold
// it, the socket's mode, a stale socket replaced and a live one, or a file
// that is no socket, left alone; and what the kit tells the host for it.
#include "host/console_offer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "door_session.h"
#include "host/scripted/scripted_host.h"
#include "host/session_log.h"
#include "zddoor/kit.h"

namespace {

using door_session::Scratch;

// User ids handed to the check as plain numbers, so the ownership cases need no real accounts; 0
// is root on Unix.
constexpr uint32_t kUser = 1000, kOther = 1001, kRoot = 0;

// Ownership is judged before the mode: another user's directory with 01777 is reported for its
// owner, not its write bits. Group write (0020) or other write (0002) then refuses it, so 0703
// fails and 0755 passes. The sticky bit excuses those bits only in the user's own directory;
// root's 01777 is still refused.
TEST(ConsoleDir, OnlyTheUserOrRootMayOwnItAndNoOneElseWrite) {
  struct Case {
    const char* what;
    bool is_directory;
    uint32_t owner, mode, user;
    const char* fault;  // nullptr: the directory may hold the socket
  } cases[] = {
      {"the user's own, private", true, kUser, 0700, kUser, nullptr},
      {"the user's own, readable by all", true, kUser, 0755, kUser, nullptr},
      {"root's, like /run", true, kRoot, 0755, kUser, nullptr},
      {"root's, and the user is root", true, kRoot, 0700, kRoot, nullptr},
      {"another user's", true, kOther, 0700, kUser, "belongs to another user"},
      {"another user's, sticky", true, kOther, 01777, kUser, "belongs to another user"},
      {"the user's, group may write", true, kUser, 0770, kUser, "may be written by other users"},
      {"the user's, others may write", true, kUser, 0703, kUser, "may be written by other users"},
      {"root's, others may write", true, kRoot, 0777, kUser, "may be written by other users"},
      {"root's, sticky like /tmp", true, kRoot, 01777, kUser, "may be written by other users"},
      {"the user's, sticky and open to all", true, kUser, 01777, kUser, nullptr},
      {"a file, not a directory", false, kUser, 0700, kUser, "is not a directory"},
  };
  for (const Case& c : cases) {
    const char* fault = host::console_dir_fault({c.is_directory, c.owner, c.mode}, c.user);
    // The two outcomes are checked apart so that the message streams the fault only when there is
    // one: gtest evaluates it only on failure, when the pointer is not null.
    if (c.fault)
      EXPECT_STREQ(fault, c.fault) << c.what;
    else
      EXPECT_EQ(fault, nullptr) << c.what << ": " << fault;
  }
}

class ConsoleSocket : public ::testing::Test {
 protected:
  // The mode is set outright, so the directory passes the ownership and write check whatever mode
  // it was created with.
  ConsoleSocket() {
    ::chmod(scratch.dir().c_str(), 0700);
    offer.describe(7, reinterpret_cast<const uint8_t*>("Ada"), 3, 40, "the menu");
  }
  bool listen(host::ConsoleOffer& o) { return o.listen(scratch.dir().c_str(), why, sizeof why); }
  std::string socket_path() const { return scratch.path("node7.sock"); }

  // A socket bound at the path and closed again without removing it, as a
  // door that was killed leaves it.
  void leave_stale_socket() {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }

  // Members are destroyed in reverse order, so the offer goes before the log it was built with and
  // the directory its socket is in.
  Scratch scratch;
  host::SessionLog log{nullptr};
  host::ConsoleOffer offer{log};
  char why[256] = {};
};

TEST_F(ConsoleSocket, IsMadeOwnerOnlyWhateverTheUmaskAndRemovedAtTheEnd) {
  // A bound socket file normally gets 0777 less the umask: 0777, 0755 and 0700 for these three.
  // The expected 0600 therefore cannot come from any of them alone.
  for (mode_t umask : {0000, 0022, 0077}) {
    const mode_t old = ::umask(umask);
    host::ConsoleOffer o{log};
    o.describe(7, reinterpret_cast<const uint8_t*>("Ada"), 3, 40, "the menu");
    // The result is kept rather than asserted at once: the umask belongs to the whole process, and
    // a failed ASSERT would return before it was put back.
    const bool listening = listen(o);
    ::umask(old);
    ASSERT_TRUE(listening) << why;
    struct stat st;
    ASSERT_EQ(::lstat(socket_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << umask;
    EXPECT_EQ(o.socket_path(), socket_path());
    o.end();
    EXPECT_NE(::access(socket_path().c_str(), F_OK), 0) << "umask " << umask;
  }
}

TEST_F(ConsoleSocket, OneLeftByADeadDoorIsReplaced) {
  leave_stale_socket();
  // Binding to a path that exists fails, so success here means the leftover was cleared first.
  ASSERT_TRUE(listen(offer)) << why;
  EXPECT_TRUE(offer.listening());
}

TEST_F(ConsoleSocket, ALiveOneIsLeftAlone) {
  ASSERT_TRUE(listen(offer)) << why;
  host::ConsoleOffer second{log};
  // The same node number gives the same path, which is what makes the two offers collide.
  second.describe(7, reinterpret_cast<const uint8_t*>("Bo"), 2, 10, "the menu");
  EXPECT_FALSE(listen(second));
  EXPECT_NE(std::string(why).find("another door is listening on " + socket_path()), std::string::npos) << why;
  // Ending an offer whose listen failed must not remove a socket it did not make.
  second.end();
  EXPECT_EQ(::access(socket_path().c_str(), F_OK), 0) << "the live door's socket stays";
}

TEST_F(ConsoleSocket, AFileThatIsNoSocketIsLeftAlone) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // offer looks at it.
  std::ofstream(socket_path()) << "not a socket";
  EXPECT_FALSE(listen(offer));
  EXPECT_NE(std::string(why).find("is there and is not a socket"), std::string::npos) << why;
  struct stat st;
  ASSERT_EQ(::lstat(socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(ConsoleSocket, ADirectoryOthersMayWriteIsRefusedWithNothingMade) {
  ::chmod(scratch.dir().c_str(), 0777);
  EXPECT_FALSE(listen(offer));
  EXPECT_EQ(std::string(why), "the directory " + scratch.dir() + " may be written by other users");
  EXPECT_NE(::access(socket_path().c_str(), F_OK), 0);
  EXPECT_FALSE(offer.listening());
}

TEST_F(ConsoleSocket, NoNodeNumberIsNodeOne) {
  // No describe call is made here, so the offer has been given no node.
  host::ConsoleOffer o{log};
  ASSERT_TRUE(listen(o)) << why;
  EXPECT_EQ(o.socket_path(), scratch.path("node1.sock"));
}

// --- What the kit tells the host ---------------------------------------------

std::vector<scripted::Host::About> told;

// Stores a copy, so later changes to the host's record leave the earlier entries as they were.
void tell() { told.push_back(door_session::host->about); }

// The menu, then chat and a listing as the status line sees them, then F6
// at the menu, and the sysop's F9.
void shows_the_menu_chat_and_a_listing() {
  zddoor::zdreadkey();
  tell();
  zddoor::chat = true;
  zddoor::display_status_line(false);
  tell();
  zddoor::chat = false;
  zddoor::listing = true;
  zddoor::display_status_line(false);
  tell();
  zddoor::listing = false;
  zddoor::zdreadkey();
  tell();
  // This read meets F9, which ends the session, so no fifth entry is expected.
  zddoor::zdreadkey();
}

TEST(ConsoleAbout, TheKitTellsTheNodeCallerMinutesLeftWhatItShowsAndTheEnding) {
  scripted::Host h;
  Scratch scratch;
  told.clear();
  h.key('x');
  h.key(door_session::keys::F6);
  h.key('y');
  h.key(door_session::keys::F9);
  EXPECT_EQ(door_session::run_local(h, scratch, shows_the_menu_chat_and_a_listing), 0);
  // Fatal, because the loop below indexes two arrays of four by the size of this list.
  ASSERT_EQ(told.size(), 4u);
  const char* showing[] = {"the menu", "chat", "a listing", "the menu"};
  // F6 is taken during the second key read, which then returns with 'y'; the minutes drop from 60
  // to 55 between the third and fourth entries.
  const int minutes[] = {60, 60, 60, 55};
  for (std::size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].node, 1) << i;
    EXPECT_EQ(told[i].caller, "Casey Caller") << i;
    EXPECT_EQ(told[i].showing, showing[i]) << i;
    EXPECT_EQ(told[i].minutes_left, minutes[i]) << i;
  }
  EXPECT_EQ(h.about.ended, "sysop-exit");
  EXPECT_EQ(h.about.code, 0);
}

void shows_a_missing_listing() {
  // The listing mark has to be cleared on this path too, where there is no file to show; the
  // status line then reports the menu.
  zddoor::zddisplayfilelines("Missing.dat", 23);
  zddoor::display_status_line(false);
  tell();
}

TEST(ConsoleAbout, AListingNoLongerShowsOnceItIsLeft) {
  scripted::Host h;
  Scratch scratch;
  told.clear();
  door_session::run_local(h, scratch, shows_a_missing_listing);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].showing, "the menu");
}

}  // namespace
