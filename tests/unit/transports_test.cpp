// The lines a BBS hands over or waits on: a handle that is not open, and a
// connection to a BBS that listens for its door on loopback or on a
// Unix-domain socket.
#include "host/transports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

// A descriptor number that nothing has open.
int closed_descriptor() {
  // The number is free only until something opens a descriptor, since the system hands out the
  // lowest free one: open nothing between this call and the use of its result.
  int fd = ::open("/dev/null", O_RDONLY);
  ::close(fd);
  return fd;
}

// A listening socket on 127.0.0.1 and its port.
int listen_on_loopback(int& port) {
  // The port stays 0 in the zeroed address, so the system picks a free one at bind, and
  // getsockname then tells which. No fixed port can clash with another program's.
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(s, 1) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    ADD_FAILURE() << "no listening socket";
  port = ntohs(a.sin_port);
  return s;
}

// What the door sends on line reaches the far end peer as it is: no telnet
// doubling of 0xFF, no CR NUL.
void expect_carried_raw(host::Transport& line, int peer, const std::string& bytes) {
  EXPECT_EQ(line.send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            static_cast<long>(bytes.size()));
  // MSG_WAITALL blocks until as many bytes as were sent have come, so a send split on the way
  // still compares whole. A doubled 0xFF would push the later bytes along and show as a
  // difference.
  std::string got(bytes.size(), '\0');
  EXPECT_EQ(::recv(peer, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(got, bytes);
}

TEST(Transports, AHandleThatIsNotOpenSaysSo) {
  int fd = closed_descriptor();
  std::string expected = "descriptor " + std::to_string(fd) + " is not open";
  std::unique_ptr<host::Transport> line;
  host::Status s = host::open_socket_transport(fd, line);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message(), expected);
  EXPECT_EQ(line, nullptr);
  // Both openers are given the same number and must give the same message, leaving line empty.
  s = host::open_telnet_transport(fd, false, line);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message(), expected);
  EXPECT_EQ(line, nullptr);
}

TEST(Transports, ConnectReachesAListenerAndCarriesRawBytes) {
  int port = 0;
  int listener = listen_on_loopback(port);
  std::unique_ptr<host::Transport> line;
  // One thread can play both ends: the system completes the connection into the listener's queue,
  // so connecting does not wait for the accept below.
  host::Status s = host::open_connect_transport("127.0.0.1", port, line);
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_NE(line, nullptr);
  int bbs = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(bbs, 0);
  // 0xFF is telnet's command byte and CR its other special case, the two a telnet line would
  // alter.
  expect_carried_raw(*line, bbs, "hi\xFF\r");
  ::close(bbs);
  ::close(listener);
}

TEST(Transports, ARefusedOrImpossibleConnectionSaysWhy) {
  // Binding and closing again yields a port number that was free a moment ago, so the refusal does
  // not hang on a guessed port.
  int port = 0;
  ::close(listen_on_loopback(port));  // nothing listens there any more
  std::unique_ptr<host::Transport> line;
  EXPECT_EQ(host::open_connect_transport("127.0.0.1", port, line).message(), "Connection refused");
  // The two values just outside the valid range 1 to 65535.
  for (int bad : {0, 65536})
    EXPECT_EQ(host::open_connect_transport("127.0.0.1", bad, line).message(), "port out of range");
  EXPECT_EQ(line, nullptr);
}

// A listening Unix-domain socket at path.
int listen_at_path(const std::string& path) {
  // A socket file left at the path by an earlier run would make bind fail with the address in use,
  // hence the unlink before it.
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // copy adds no terminating zero; the zeroed array supplies it, as at most all but its last byte
  // are written.
  path.copy(a.sun_path, sizeof a.sun_path - 1);
  ::unlink(path.c_str());
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 1) != 0)
    ADD_FAILURE() << "no listening socket at " << path;
  return s;
}

std::string scratch_socket_path(const char* name) {
  // The process id keeps test processes running at the same time off each other's socket files.
  return std::string(::testing::TempDir()) + "bbsbook-" + std::to_string(::getpid()) + "-" + name;
}

TEST(Transports, ConnectToASocketPathCarriesRawBytesBothWays) {
  const std::string path = scratch_socket_path("door.sock");
  int listener = listen_at_path(path);
  std::unique_ptr<host::Transport> line;
  host::Status s = host::open_unix_connect_transport(path, line);
  ASSERT_TRUE(s.ok()) << s.message();
  int bbs = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(bbs, 0);
  expect_carried_raw(*line, bbs, "ok\xFF\r");
  ASSERT_EQ(::send(bbs, "5", 1, 0), 1);
  // The single receive below does not retry, so the line first waits until the key is there.
  line->wait(2000, host::Transport::WaitFor::input);
  uint8_t key = 0;
  EXPECT_EQ(line->receive(&key, 1), 1);
  EXPECT_EQ(key, '5');
  ::close(bbs);
  ::close(listener);
  ::unlink(path.c_str());
}

TEST(Transports, ASocketPathThatCannotBeReachedSaysWhy) {
  const std::string missing = scratch_socket_path("nobody-here.sock");
  ::unlink(missing.c_str());
  const std::string deserted = scratch_socket_path("deserted.sock");
  ::close(listen_at_path(deserted));  // the file stays, nothing listens
  struct Case {
    std::string path;
    const char* why;
  };
  // Connecting to a path with no file and to a file with no listener fail with different system
  // errors. The last path is 201 bytes long, more than sun_path can hold, and gets a message that
  // is not the system's.
  const Case cases[] = {
      {missing, "No such file or directory"},
      {deserted, "Connection refused"},
      {"/" + std::string(200, 'x'), "socket path too long"},
  };
  for (const Case& c : cases) {
    // A fresh pointer for each case, so that the null check speaks for this case alone.
    std::unique_ptr<host::Transport> line;
    EXPECT_EQ(host::open_unix_connect_transport(c.path, line).message(), c.why) << c.path;
    EXPECT_EQ(line, nullptr);
  }
  ::unlink(deserted.c_str());
}

}  // namespace
