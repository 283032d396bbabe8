#pragma once
// Sets a busy flag for the lifetime of the guard, so a call that re-enters while its outer
// call is still running can tell: `entered` is false when the flag was set already, and the
// guard then leaves the flag to the outer call.

namespace pendrel {

struct busyGuard {
  explicit busyGuard(bool& flag) : flag_(flag), entered(!flag) { flag_ = true; }
  ~busyGuard() {
    if (entered) flag_ = false;
  }
  busyGuard(const busyGuard&) = delete;
  busyGuard& operator=(const busyGuard&) = delete;
  bool& flag_;
  const bool entered;
};

}  // namespace pendrel
