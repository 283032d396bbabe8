#pragma once
// Display change hints kept in memory, for tests and benchmarks: whoever draws into a memory
// frame buffer reports what it drew with report(), or draws without reporting to show what
// a reader that trusts the hints misses. loseHints() stands for a server error.

#include <cstdint>

#include "platform/display_change_hints.h"

namespace pendrel {

class memoryDisplayChangeHints final : public displayChangeHints {
 public:
  // available false: a display without hints (start() refuses).
  explicit memoryDisplayChangeHints(bool available = true) : available_(available) {}

  bool start() override;
  void stop() override { watching_ = false; }
  bool collect(changedAreas& out) override;

  // An area the display changed; ignored while nobody watches, as the server would.
  void report(const displayArea& area);
  // The hints are lost: the next collect() says so, until start() is called again.
  void loseHints() { watching_ = false; }

  bool watching() const { return watching_; }
  uint32_t starts() const { return starts_; }

 private:
  bool available_;
  bool watching_ = false;
  changedAreas pending_;
  uint32_t starts_ = 0;
};

}  // namespace pendrel
