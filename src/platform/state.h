// Module-wide state with a statically known start value.
//
// Every part of the kit and the platform keeps its variables in one plain
// struct with default member initialisers, held in a Kept<T>. Each Kept<T>
// enrols itself at static initialisation, so reset_all_state() puts every
// part back to its start values (tests use it between cases) without any
// hand-kept list of variables.
#pragma once

#include <cstddef>
#include <new>

namespace platform {

void state_enrol(void (*reset)(void*), void* object);
void reset_all_state();

template <class T>
class Kept {
 public:
  Kept() { state_enrol(&Kept::reset, this); }
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;

  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  T& operator*() { return value_; }

 private:
  // Rebuilt in place, so state that cannot be assigned (the kit's ring
  // indices are atomics) resets too.
  static void reset(void* self) {
    T* v = &static_cast<Kept*>(self)->value_;
    v->~T();
    ::new (static_cast<void*>(v)) T{};
  }
  T value_{};
};

}  // namespace platform
