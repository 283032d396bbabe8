/*
 * Keeps a failure count and the tick of the last failure per key, and turns them into the tick
 * from which the next verdict may be given. It never sleeps or blocks: the caller asks for that
 * tick, waits itself, then reports a wrong guess, which lengthens the next wait. Quiet entries go
 * when their key is asked about again, or in a sweep once the table is full.
 */
#include "tools/corvane-server/guess_limiter.h"

namespace pendrel {

// With the defaults, 2 failures give 0, 3 give 60 ticks, 4 give 120, and 8 give 1920, cut to 1800.
uint32_t guessLimiter::waitFor(int32_t failures) const {
  const int32_t beyond = failures - limits_.freeFailures + 1;
  if (beyond <= 0) return 0;
  uint32_t wait = limits_.firstWait;
  for (int32_t i = 1; i < beyond && wait < limits_.longestWait; ++i) wait *= 2;
  return wait < limits_.longestWait ? wait : limits_.longestWait;
}

uint32_t guessLimiter::verdictAllowedAt(const std::string& key, uint32_t now) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return now;
  if (forgotten(found->second, now)) {
    entries_.erase(found);
    return now;
  }
  return found->second.lastFailure + waitFor(found->second.failures);
}

void guessLimiter::failed(const std::string& key, uint32_t now) {
  if (entries_.size() >= limits_.trackedKeys && !entries_.count(key)) dropQuietKeys(now);
  entry& at = entries_[key];
  if (at.failures > 0 && forgotten(at, now)) at.failures = 0;
  ++at.failures;
  at.lastFailure = now;
}

int32_t guessLimiter::failures(const std::string& key) const {
  auto found = entries_.find(key);
  return found == entries_.end() ? 0 : found->second.failures;
}

// Keeps the table bounded under a flood of names: forgotten keys go first, then those
// whose wait is over; a key still being waited on stays.
void guessLimiter::dropQuietKeys(uint32_t now) {
  for (auto at = entries_.begin(); at != entries_.end();) {
    // The signed difference keeps the comparison right when the tick counter wraps.
    const bool waiting = static_cast<int32_t>(at->second.lastFailure + waitFor(at->second.failures) - now) > 0;
    if (forgotten(at->second, now) || !waiting)
      at = entries_.erase(at);
    else
      ++at;
  }
}

}  // namespace pendrel
