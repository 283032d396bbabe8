#pragma once
// Slows password guessing without locking anyone out for long. Failures are counted per
// key (an account name, or a client address); the first few are free, each further one
// doubles the wait before the next verdict for that key, up to a ceiling, and a key that
// has been quiet for a while is forgotten. The real user is therefore never kept out for
// longer than the ceiling, while a guesser gets a few hundred tries an hour at most.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace pendrel {

struct guessLimits {
  int32_t freeFailures = 3;        // verdicts given at once; the one after them waits
  uint32_t firstWait = 60;         // ticks before the first verdict beyond the free ones
  uint32_t longestWait = 1800;     // ticks (30 s)
  uint32_t forgetAfter = 54000;    // ticks of quiet (15 min) after which a key starts afresh
  size_t trackedKeys = 100000;     // beyond this, quiet keys are dropped first
};

class guessLimiter {
 public:
  explicit guessLimiter(guessLimits limits = {}) : limits_(limits) {}

  // The tick from which a verdict for key may be given (now or earlier: at once).
  uint32_t verdictAllowedAt(const std::string& key, uint32_t now);
  void failed(const std::string& key, uint32_t now);
  void succeeded(const std::string& key) { entries_.erase(key); }
  int32_t failures(const std::string& key) const;
  size_t trackedKeys() const { return entries_.size(); }

 private:
  struct entry {
    int32_t failures = 0;
    uint32_t lastFailure = 0;
  };
  uint32_t waitFor(int32_t failures) const;
  bool forgotten(const entry& at, uint32_t now) const { return now - at.lastFailure > limits_.forgetAfter; }
  void dropQuietKeys(uint32_t now);

  guessLimits limits_;
  std::unordered_map<std::string, entry> entries_;
};

}  // namespace pendrel
