// A telnet connection as a serial line (telnet:N and listen:PORT).
#pragma once

#include <string>

#include "host/transports.h"

struct telnet_t;
union telnet_event_t;

namespace host {

class TelnetTransport : public FdTransport {
 public:
  explicit TelnetTransport(int fd);
  ~TelnetTransport() override;
  // WILL ECHO, WILL SGA, DO SGA: the caller's client sends each key as it
  // is typed and leaves the echo to the door.
  void negotiate_character_mode();

  long send(const uint8_t* bytes, std::size_t n) override;
  long receive(uint8_t* bytes, std::size_t capacity) override;

 private:
  static void on_event(telnet_t* telnet, telnet_event_t* ev, void* self);
  void take_data(const uint8_t* p, std::size_t n);
  void escape(const uint8_t* bytes, std::size_t n);
  long flush_out();

  telnet_t* telnet_ = nullptr;
  std::string out_;
  uint8_t* data_ = nullptr;
  std::size_t data_len_ = 0, data_cap_ = 0;
  bool after_cr_ = false;
};

}  // namespace host
