// What a telnet caller sends that the door must not act on: subnegotiations
// of options it never agreed to (a COMPRESS2 one would have the protocol
// layer inflate what follows), and requests for answers without end from a
// caller who reads none of them.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "host/transport_telnet.h"

namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, DO = 253;
constexpr int COMPRESS2 = 86, TTYPE = 24;

std::string through_the_gate(host::SubnegotiationGate& gate, const std::string& in) {
  std::string out(in.size() + 1, '\0');
  const std::size_t n = gate.pass(reinterpret_cast<const uint8_t*>(in.data()), in.size(),
                                  reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

TEST(SubnegotiationGate, TakesOutEverySubnegotiationAndNothingElseWhereverTheReadsAreCut) {
  const struct {
    const char* name;
    std::string in, kept;
  } cases[] = {
      {"plain bytes", "hello", "hello"},
      {"COMPRESS2 and the stream after it", bytes({IAC, SB, COMPRESS2, IAC, SE}) + "xyz", "xyz"},
      {"a terminal type with an escaped FFh in it",
       bytes({IAC, SB, TTYPE, 0, 'v', IAC, IAC, 't', IAC, SE}) + "k", "k"},
      {"an escaped FFh in the data", bytes({'a', IAC, IAC, 'b'}), bytes({'a', IAC, IAC, 'b'})},
      {"negotiation", bytes({IAC, DO, 1, IAC, WILL, 3}) + "q", bytes({IAC, DO, 1, IAC, WILL, 3}) + "q"},
      {"option FFh is not a command", bytes({IAC, DO, IAC, 'z'}), bytes({IAC, DO, IAC, 'z'})},
      {"a command ends a subnegotiation and is kept", bytes({IAC, SB, TTYPE, 'x', IAC, WILL, 1}) + "k",
       bytes({IAC, WILL, 1}) + "k"},
      {"a subnegotiation begun right after another one",
       bytes({IAC, SB, TTYPE, 'x', IAC, SB, COMPRESS2, IAC, SE}) + "k", "k"},
      {"one never ended", bytes({IAC, SB, COMPRESS2}) + "everything after", ""},
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + ", cut after " + std::to_string(cut));
      host::SubnegotiationGate gate;
      std::string kept = through_the_gate(gate, c.in.substr(0, cut));
      kept += through_the_gate(gate, c.in.substr(cut));
      EXPECT_EQ(kept, c.kept);
    }
  }
}

class TelnetCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    int small = 4096;
    ::setsockopt(sv_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(sv_[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(host::open_telnet_transport(sv_[0], false, line_).ok());
  }
  void TearDown() override {
    // The caller takes what the line still holds as it closes.
    std::thread reader([this] {
      char buf[4096];
      while (::read(sv_[1], buf, sizeof buf) > 0) {
      }
    });
    line_.reset();
    reader.join();
    ::close(sv_[1]);
  }
  // The caller's bytes, as far as the socket takes them now.
  std::size_t caller_sends(const std::string& s) {
    std::size_t sent = 0;
    while (sent < s.size()) {
      ssize_t n = ::send(sv_[1], s.data() + sent, s.size() - sent, MSG_DONTWAIT);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    return sent;
  }
  // What the door reads until the line has nothing more for it now.
  std::string door_reads() {
    std::string got;
    uint8_t buf[256];
    for (long n; (n = line_->receive(buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), n);
    return got;
  }
  int sv_[2];
  std::unique_ptr<host::Transport> line_;
};

// A stored deflate block: inflated, it would be 257 Qs (the door's quit
// key); read as it is, it is the stream's own bytes, as any others.
TEST_F(TelnetCaller, ACompressedStreamTheDoorNeverAgreedToIsReadAsItIs) {
  const std::string stream = bytes({0x78, 0x01, 0x01, 0x01, 0x01, 0xFE, 0xFE}) + std::string(257, 'Q') +
                             bytes({0xFD, 0x2A, 0x51, 0x52});
  ASSERT_EQ(caller_sends(bytes({IAC, SB, COMPRESS2, IAC, SE}) + stream), stream.size() + 5);
  EXPECT_EQ(door_reads(), stream);
}

// A caller who asks for an answer over and over and reads none: the door
// stops reading once its queue is full, so the queue, and the door's
// memory, stay bounded; what the caller sends then waits in the socket.
TEST_F(TelnetCaller, RequestsForAnswersStopBeingReadOnceTheQueueIsFull) {
  std::string requests;
  for (int i = 0; i < 20000; ++i) requests += bytes({IAC, DO, 200});  // an option the door refuses
  std::size_t offered = 0;
  for (int round = 0; round < 200; ++round) {
    offered += caller_sends(requests);
    EXPECT_EQ(door_reads(), "");
  }
  int unread = 0;
  ASSERT_EQ(::ioctl(sv_[0], FIONREAD, &unread), 0);
  EXPECT_GT(unread, 0) << "the door has stopped reading";
  // Each request read became a three-byte answer: the door read no more
  // than a queue's worth and what the sockets between hold.
  ASSERT_GE(offered, static_cast<std::size_t>(unread));
  EXPECT_LT(offered - static_cast<std::size_t>(unread), 1u << 20) << "of " << offered << " offered";
  // The caller reads the answers: the door reads the requests again.
  std::string answers;
  char buf[4096];
  for (ssize_t n; (n = ::recv(sv_[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;) answers.append(buf, n);
  EXPECT_EQ(answers.substr(0, 3), bytes({IAC, 252, 200}));  // WONT
  door_reads();
  int unread_after = 0;
  ASSERT_EQ(::ioctl(sv_[0], FIONREAD, &unread_after), 0);
  EXPECT_LT(unread_after, unread);
}

}  // namespace
