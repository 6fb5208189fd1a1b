/*
 * Passes session text to the current host as raw bytes, keeping nothing itself.
 */
#include "platform/session_log.h"

#include <cstdint>

#include "platform/host_seam.h"

namespace platform {

void log_line(std::string_view text) {
  // The size goes along because a string_view need not end in a null.
  the_host().log_line(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void sysop_notice(std::string_view text) {
  the_host().notice(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string_view transport_name(int com) { return the_host().transport_name(com); }

}  // namespace platform
