#include "platform/state.h"

#include <cstdlib>

namespace platform {
namespace {

struct Enrolment {
  void (*reset)(void*);
  void* object;
};

// Constant-initialised, so enrolments from any translation unit's static
// initialisers find it ready.
constexpr std::size_t kMaxEnrolments = 64;
Enrolment enrolments[kMaxEnrolments];
std::size_t enrolled = 0;

}  // namespace

void state_enrol(void (*reset)(void*), void* object) {
  if (enrolled == kMaxEnrolments) std::abort();
  enrolments[enrolled++] = {reset, object};
}

void reset_all_state() {
  for (std::size_t i = 0; i < enrolled; ++i) enrolments[i].reset(enrolments[i].object);
}

}  // namespace platform
