#pragma once
// Drawing the user's attention to a window of this program when something arrived for them
// while another application was in front. On X11 this is the window's urgency hint, which
// window managers show by flashing or marking the window's entry.

#include <cstdint>

namespace pendrel {

class attentionService {
 public:
  virtual ~attentionService() = default;
  // Sets (on) or clears the request on window (the toolkit's native window id). False when
  // the request could not be made; the error number then says why.
  virtual bool requestAttention(uint64_t window, bool on) = 0;
  virtual int32_t lastError() const = 0;
};

// Records the requests instead of making them, for tests.
class memoryAttention final : public attentionService {
 public:
  bool requestAttention(uint64_t window, bool on) override {
    if (failWith != 0) return false;
    marked = on;
    markedWindow = window;
    ++requests;
    return true;
  }
  int32_t lastError() const override { return failWith; }
  bool marked = false;
  uint64_t markedWindow = 0;
  int requests = 0;
  int32_t failWith = 0;  // not 0: every request fails with this error
};

}  // namespace pendrel
