// Closing a telnet line: what the protocol layer still holds leaves by the
// rule every line closes by, for as long as the socket keeps taking it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "host/transport_telnet.h"

namespace {

TEST(TelnetClose, WhatTheProtocolStillHoldsIsSentWhileTheSocketTakesIt) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int small = 4096;
  ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::unique_ptr<host::Transport> line;
  ASSERT_TRUE(host::open_telnet_transport(sv[0], false, line).ok());
  // Far more than the socket holds: nobody reads yet, so most of it waits
  // in the telnet layer when the line closes.
  std::string screen;
  for (int i = 0; screen.size() < 300000; ++i) screen += "row " + std::to_string(i) + "\r\n";
  long taken = line->send(reinterpret_cast<const uint8_t*>(screen.data()), screen.size());
  ASSERT_EQ(taken, static_cast<long>(screen.size()));

  std::string received;
  std::thread reader([&] {
    char buf[1024];
    for (ssize_t n; (n = ::read(sv[1], buf, sizeof buf)) > 0;)
      received.append(buf, static_cast<std::size_t>(n));
  });
  line.reset();  // sends the rest, then closes the socket: the reader sees its end
  reader.join();
  ::close(sv[1]);
  EXPECT_EQ(received.size(), screen.size());
  EXPECT_TRUE(received == screen) << "the bytes arrive as sent, in order";
}

}  // namespace
