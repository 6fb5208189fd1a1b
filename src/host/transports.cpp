// Placeholder: no transport can be opened yet.
#include "host/transports.h"

#include <cstdio>

#include "host/linux_host.h"

namespace host {

TransportSet::TransportSet(LinuxHost& h) : host_(h) {}
TransportSet::~TransportSet() = default;

Transport* TransportSet::open(int com) {
  std::snprintf(error_, sizeof error_, "COM%d: no transport", com);
  return nullptr;
}

void TransportSet::close(int com) { ports_[com].reset(); }

const char* TransportSet::last_error() const { return error_; }

}  // namespace host
