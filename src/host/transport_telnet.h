// A telnet connection as a serial line (telnet:N and listen:PORT).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/transports.h"

struct telnet_t;
union telnet_event_t;

namespace host {

// Takes every subnegotiation (IAC SB ... IAC SE) out of the caller's raw
// bytes before the protocol layer sees them. The door agrees to no option
// that has one, and the layer acts on some by itself: a COMPRESS2 one makes
// it inflate everything after it, negotiated or not.
class SubnegotiationGate {
 public:
  // Copies what is kept of in[0, n) to out, which has room for n + 1 bytes
  // (an IAC that ended the call before goes out with the byte after it);
  // returns how many. A sequence cut between two calls is followed across
  // them.
  std::size_t pass(const uint8_t* in, std::size_t n, uint8_t* out);

 private:
  enum class State : uint8_t { data, iac, option, sub, sub_iac };
  void after_iac(uint8_t b, uint8_t* out, std::size_t& kept);
  State state_ = State::data;
};

class TelnetTransport : public FdTransport {
 public:
  explicit TelnetTransport(int fd);
  ~TelnetTransport() override;
  // WILL ECHO, WILL SGA, DO SGA: the caller's client sends each key as it
  // is typed and leaves the echo to the door.
  void negotiate_character_mode();

  long send(const uint8_t* bytes, std::size_t n) override;
  // Reads nothing while the queue of output and answers is full: a caller
  // who never reads cannot grow it by asking for more answers.
  long receive(uint8_t* bytes, std::size_t capacity) override;
  int descriptor(WaitFor what) const override;
  void wait(int timeout_ms, WaitFor what) override;

 private:
  static void on_event(telnet_t* telnet, telnet_event_t* ev, void* self);
  void take_data(const uint8_t* p, std::size_t n);
  void escape(const uint8_t* bytes, std::size_t n);
  long flush_out();
  bool queue_full() const;

  telnet_t* telnet_ = nullptr;
  std::string out_;
  SubnegotiationGate gate_;
  // When the socket last took a byte of out_, or when out_ began to wait,
  // and whether anything waited after the last flush.
  uint64_t last_taken_ms_ = 0;
  bool out_waiting_ = false;
  uint8_t* data_ = nullptr;
  std::size_t data_len_ = 0, data_cap_ = 0;
  bool after_cr_ = false;
};

}  // namespace host
