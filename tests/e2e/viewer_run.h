#pragma once
// A viewer from the viewer library, driven by a test or benchmark on loopback: it connects
// to the running host, and polls until a condition holds or a bound passes.

#include <string>
#include <vector>

#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "tools/viewer/viewer_session.h"

namespace pendrel::e2e {

class viewerRun {
 public:
  viewerRun() : session_(clock_, report_) {}

  viewerSession& session() { return session_; }
  // host: where the Pendrel runs ("127.0.0.1", "::1").
  bool connect(int port, const std::string& user, const std::string& password, const viewerWishes& wishes,
               const std::string& host = "127.0.0.1");
  // Polls the session (as soon as the host sent something, at least every millisecond) until
  // predicate holds or timeoutMs pass.
  template <class Predicate>
  bool pollUntil(Predicate predicate, int timeoutMs);
  // Polls for about ms milliseconds.
  void pollFor(int ms);
  bool waitReady(int timeoutMs = 15000);

  std::vector<std::string> userMessages;
  std::vector<std::string> copiedTexts;
  std::string endReason;
  bool ended = false;
  bool passwordRefused = false;

 private:
  monotonicTickClock clock_;
  collectingReporter report_;
  viewerSession session_;
};

void pauseMs(int ms);
// Waits at most ms milliseconds for the viewer's host to send something (at once when it did).
void waitForHost(const viewerSession& session, int ms);
// Milliseconds on the monotonic clock.
double monotonicMs();

template <class Predicate>
bool viewerRun::pollUntil(Predicate predicate, int timeoutMs) {
  const double deadline = monotonicMs() + timeoutMs;
  while (true) {
    session_.poll();
    if (predicate()) return true;
    if (monotonicMs() >= deadline) return false;
    waitForHost(session_, 1);
  }
}

// How a viewer's picture differs from the screen converted to its depth: the number of
// pixels that differ and a description of the first one.
struct pictureDifference {
  long count = 0;
  std::string first;
};
pictureDifference comparePicture(const viewerPicture& picture, const std::vector<uint32_t>& screen, int width,
                                 int height);

}  // namespace pendrel::e2e
