// The monotonic clock, in milliseconds, for everything in the host that
// times a wait or a retry.
#pragma once

#include <cstdint>

namespace host {

// Exact.
uint64_t clock_ms();
// Read for a fraction of the cost, up to a clock tick (a few milliseconds)
// behind: for checks made before every byte.
uint64_t coarse_clock_ms();

}  // namespace host
