// The serial transports of COM1..COM4, chosen by BBSBOOK_COM1..BBSBOOK_COM4
// (default /dev/ttyS0../dev/ttyS3):
//   a path        a serial device or a pty
//   fd:N          an inherited connected socket or descriptor, raw bytes
//   telnet:N      the same with the telnet protocol
//   listen:PORT   waits for one telnet connection on 127.0.0.1:PORT
//   connect:PORT  connects to 127.0.0.1:PORT (or connect:HOST:PORT), raw
//                 bytes: a BBS that waits for its door on a port
//   stdio         the caller on standard input and output
// A drop file (DOOR32.SYS) may offer the transport of a port in the same
// words; the sysop's BBSBOOK_COMn always wins.
// On every kind a failed write is loss of carrier; end of input ends the
// receiving side only (the door drops the carrier once it has read what
// came before it).
#pragma once

#include <memory>
#include <string>

#include "host/caller_filter.h"
#include "host/host.h"

namespace host {

class LinuxHost;

// A transport over one or two descriptors: non-blocking reads and writes,
// waits in poll().
class FdTransport : public Transport {
 public:
  FdTransport(int in_fd, int out_fd, bool owns);
  ~FdTransport() override;

  bool has_modem_lines() const override { return false; }
  void set_line(uint32_t, int, int, int) override {}
  void set_modem_control(bool, bool) override {}
  bool carrier_detect() override { return !gone_; }
  bool clear_to_send() override { return true; }
  long send(const uint8_t* bytes, std::size_t n) override;
  long receive(uint8_t* bytes, std::size_t capacity) override;
  bool pushes_back() const override { return true; }
  int descriptor(WaitFor what) const override;
  void wait(int timeout_ms, WaitFor what) override;

 protected:
  // Raw descriptor access: bytes moved, 0 when it would block, -1 at end
  // of input (input_ended_) or on a failed write (gone_).
  long write_fd(const uint8_t* bytes, std::size_t n);
  long read_fd(uint8_t* bytes, std::size_t capacity);
  int in_fd_, out_fd_;
  bool input_ended_ = false;
  bool gone_ = false;

 private:
  bool owns_;
};

// What carries COMn (1..4) as the sysop set it: BBSBOOK_COMn, or the
// port's serial device when that is unset or empty.
const char* port_setting(int com);
// BBSBOOK_COMn alone; nullptr when it is unset or empty.
const char* sysop_port_setting(int com);

// Sets O_NONBLOCK and close-on-exec, as every descriptor-based transport
// needs; an error on a bad descriptor.
Status make_nonblocking(int fd);

// Opening each kind into `transport`; an error says why it cannot be.
Status open_device_transport(const char* path, std::unique_ptr<Transport>& transport);
Status open_socket_transport(int fd, std::unique_ptr<Transport>& transport);
Status open_telnet_transport(int fd, bool negotiate, std::unique_ptr<Transport>& transport);
Status open_listen_transport(int port, std::unique_ptr<Transport>& transport);
Status open_connect_transport(const std::string& host, int port, std::unique_ptr<Transport>& transport);
Status open_unix_connect_transport(const std::string& path, std::unique_ptr<Transport>& transport);
Status open_stdio_transport(std::unique_ptr<Transport>& transport);

class TransportSet {
 public:
  explicit TransportSet(LinuxHost& h);
  ~TransportSet();
  Status open(int com, Transport*& transport);
  void close(int com);
  // The port's transport, or nullptr when it is not open.
  Transport* port(int com) const;
  // What carries the port: the setting it was opened with, or, before it
  // opens, the one it would be opened on.
  const char* name(int com) const;
  // The sysop has named COMn's transport.
  bool named(int com) const;
  void offer(int com, const char* spec);
  // COMn's line, as it is or would be opened now, carries the caller on the
  // door's standard input or output.
  bool on_standard_streams(int com) const;

 private:
  const char* spec_of(int com) const;
  LinuxHost& host_;
  CallerChoice caller_;
  Status caller_read_;  // an error when BBSBOOK_CALLER could not be read
  std::unique_ptr<Transport> ports_[kPorts + 1];
  std::string names_[kPorts + 1];
  std::string offered_[kPorts + 1];
};

}  // namespace host
