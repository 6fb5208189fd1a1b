/*
 * Hands each character lookup straight to the host's converter, keeping no table here.
 */
#include "platform/code_page.h"

#include "host/cp437.h"

namespace platform {

int cp437_of(char32_t c) { return host::cp437_typed(c); }

}  // namespace platform
