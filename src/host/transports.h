// The serial transports of COM1..COM4, chosen by BBSBOOK_COM1..BBSBOOK_COM4.
#pragma once

#include <memory>

#include "host/host.h"

namespace host {

class LinuxHost;

class TransportSet {
 public:
  explicit TransportSet(LinuxHost& h);
  ~TransportSet();
  Transport* open(int com);
  void close(int com);
  const char* last_error() const;

 private:
  LinuxHost& host_;
  std::unique_ptr<Transport> ports_[5];
  char error_[512] = {};
};

}  // namespace host
