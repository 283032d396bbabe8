/*
 * Builds a bounded blocking read on the request-and-poll calls, and an in-memory clipboard that
 * answers a request at once.
 */
#include "platform/clipboard.h"

#include <chrono>

namespace pendrel {

bool clipboardService::readText(std::string& text, int timeoutMs) {
  text.clear();
  if (!requestText()) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Runs before the deadline check, so even a zero timeout gets one attempt.
    serviceRequests();
    const clipboardReply reply = takeText(text);
    if (reply != clipboardReply::pending) return reply == clipboardReply::ready;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Waits at most 20 ms a turn, less near the deadline: with 50 ms left, about 20, 20 and 10.
    waitForEvents(static_cast<int>(left.count() < 20 ? left.count() : 20));
  }
}

bool memoryClipboard::setText(const char* text, size_t length) {
  content_.assign(text, length);
  return true;
}

bool memoryClipboard::requestText() {
  requested_ = true;
  return true;
}

clipboardReply memoryClipboard::takeText(std::string& text) {
  if (!requested_) return clipboardReply::failed;
  // Each request yields one answer; a second take without a new request fails.
  requested_ = false;
  text = content_;
  return clipboardReply::ready;
}

}  // namespace pendrel
