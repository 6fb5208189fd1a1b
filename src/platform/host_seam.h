// Where the emulated PC meets the machine it runs on: the one host it
// reaches the outside world through. Only the platform itself, and the
// program's entry point that attaches a host (main() on Linux, the
// scripted runner in tests), include this; the kit and the door see the
// PC alone.
#pragma once

#include "host/host.h"

namespace platform {

void attach_host(host::Host& h);
host::Host& the_host();

}  // namespace platform
