// The use flag every object of the binding carries: shared holders or one exclusive
// holder, never waiting. A conflict fails at once with RuntimeError.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>

namespace vo::py {

class UseFlag {
 public:
  static constexpr uintptr_t kFree = 0;
  static constexpr uintptr_t kExclusive = ~uintptr_t{0};

  bool take_exclusive() {
    uintptr_t expected = kFree;
    return state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire);
  }
  bool take_shared() {
    uintptr_t current = state_.load(std::memory_order_relaxed);
    for (;;) {
      // One below kExclusive is the most holders the word can count.
      if (current >= kExclusive - 1) return false;
      if (state_.compare_exchange_weak(current, current + 1, std::memory_order_acquire)) return true;
    }
  }
  void release_exclusive() { state_.store(kFree, std::memory_order_release); }
  void release_shared() { state_.fetch_sub(1, std::memory_order_release); }

 private:
  std::atomic<uintptr_t> state_{kFree};
};

// Holds the flag exclusively for a scope; check with operator bool, which is false with
// RuntimeError "Already borrowed" set when the flag was taken.
class ExclusiveUse {
 public:
  explicit ExclusiveUse(UseFlag& flag) : flag_(flag), held_(flag.take_exclusive()) {
    if (!held_) PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
  }
  ~ExclusiveUse() {
    if (held_) flag_.release_exclusive();
  }
  ExclusiveUse(const ExclusiveUse&) = delete;
  ExclusiveUse& operator=(const ExclusiveUse&) = delete;
  explicit operator bool() const { return held_; }

 private:
  UseFlag& flag_;
  bool held_;
};

// Holds the flag shared for a scope; false with RuntimeError "Already mutably borrowed"
// set when an exclusive holder has it.
class SharedUse {
 public:
  explicit SharedUse(UseFlag& flag) : flag_(flag), held_(flag.take_shared()) {
    if (!held_) PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
  }
  ~SharedUse() {
    if (held_) flag_.release_shared();
  }
  SharedUse(const SharedUse&) = delete;
  SharedUse& operator=(const SharedUse&) = delete;
  explicit operator bool() const { return held_; }

 private:
  UseFlag& flag_;
  bool held_;
};

}  // namespace vo::py
