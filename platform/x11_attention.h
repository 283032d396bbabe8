#pragma once
// The urgency hint of the ICCCM WM_HINTS property, set and cleared on the program's windows.

#include <X11/Xlib.h>

#include "platform/attention.h"

namespace pendrel {

class x11Attention final : public attentionService {
 public:
  x11Attention() = default;
  ~x11Attention() override;
  x11Attention(const x11Attention&) = delete;
  x11Attention& operator=(const x11Attention&) = delete;

  bool open(const char* displayName = nullptr);
  void close();

  bool requestAttention(uint64_t window, bool on) override;
  int32_t lastError() const override { return lastError_; }

 private:
  Display* display_ = nullptr;
  int32_t lastError_ = 0;
};

}  // namespace pendrel
