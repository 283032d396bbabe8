#pragma once
// Peer addresses that gave wrong answers wait before they may connect again, so guessing
// passwords over new connections costs the guesser time instead of costing the real user
// the only viewer slot. Every wrong answer doubles the wait (1 s, 2 s, 4 s ... up to a
// minute); an address that stays quiet for ten minutes after its wait is forgotten, and one
// that proves a user is forgotten at once. The table has a fixed size: when it is full the
// address heard of longest ago makes room.

#include <array>
#include <cstdint>

namespace pendrel {

class addressBackOff {
 public:
  static constexpr int32_t capacity = 256;
  static constexpr uint32_t firstWait = 60;       // ticks
  static constexpr uint32_t longestWait = 3600;   // ticks
  static constexpr uint32_t forgetAfter = 36000;  // quiet ticks after the wait

  // Counts wrong answers (or what stands for them) from address.
  void recordFailures(const char* address, uint32_t now, int32_t failures = 1);
  // True while address must wait.
  bool holds(const char* address, uint32_t now) const;
  void forget(const char* address);
  int32_t strikes(const char* address, uint32_t now) const;

 private:
  struct entry {
    char address[48] = {};
    int32_t strikes = 0;
    uint32_t until = 0;  // the wait ends
    bool used = false;
  };
  template <class Entries>
  static auto* find(Entries& entries, const char* address);
  static bool forgotten(const entry& record, uint32_t now);

  std::array<entry, capacity> entries_{};
};

}  // namespace pendrel
