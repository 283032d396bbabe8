/*
 * Polls a viewer session in a loop from the caller's own thread and keeps what its events report
 * in plain members a test can read. connect installs the event callbacks, pollUntil then carries
 * the session forward, and waitReady and pollFor are that loop with their own stop conditions.
 * comparePicture stands apart: it converts the screen to the picture's depth and counts the pixels
 * that differ.
 */
#include "tests/e2e/viewer_run.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "tests/e2e/depth_oracle.h"

namespace pendrel::e2e {

void pauseMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

void waitForHost(const viewerSession& session, int ms) {
  // Without a socket there is nothing to wait on, so the time is slept and pollUntil keeps its
  // pace.
  if (session.socket() < 0) {
    pauseMs(ms);
    return;
  }
  pollfd host{session.socket(), POLLIN, 0};
  ::poll(&host, 1, ms);
}

double monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

bool viewerRun::connect(int port, const std::string& user, const std::string& password, const viewerWishes& wishes,
                        const std::string& host) {
  viewerEvents events;
  // The callbacks hold this viewerRun's address, so it must stay in place while the session can
  // call them.
  events.userMessage = [this](const char* text, int32_t) { userMessages.emplace_back(text); };
  events.copiedText = [this](const char* text) { copiedTexts.emplace_back(text); };
  // One refusal stays recorded even if a later status is accepted.
  events.passWordStatus = [this](bool accepted) { passwordRefused |= !accepted; };
  events.sessionEnded = [this](const char* reason) {
    ended = true;
    endReason = reason;
  };
  session_.setEvents(std::move(events));
  return session_.connect(host.c_str(), port, user.c_str(), password.c_str(), wishes);
}

void viewerRun::pollFor(int ms) {
  pollUntil([] { return false; }, ms);
}

bool viewerRun::waitReady(int timeoutMs) {
  // An ended session stops the wait early; the second phase check then turns that into false.
  return pollUntil([&] { return session_.phase() == viewerPhase::ready || session_.phase() == viewerPhase::ended; },
                   timeoutMs) &&
         session_.phase() == viewerPhase::ready;
}

pictureDifference comparePicture(const viewerPicture& picture, const std::vector<uint32_t>& screen, int width,
                                 int height) {
  pictureDifference difference;
  if (picture.width != width || picture.height != height || screen.size() != static_cast<size_t>(width) * height) {
    std::ostringstream text;
    text << "picture " << picture.width << "x" << picture.height << " at depth " << picture.depth << ", screen "
         << width << "x" << height;
    // Without equal sizes no pixels can be paired, so the whole screen counts as different: 1024
    // by 700 gives 716800.
    difference.count = static_cast<long>(width) * height;
    difference.first = text.str();
    return difference;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t expected = expectedValue(picture.depth, screen[static_cast<size_t>(y) * width + x]);
      const uint32_t held = picture.pixel(x, y) & (picture.depth == 24 ? 0xFFFFFF : 0xFFFFFFFF);
      if (held == expected) continue;
      if (difference.count++ == 0) {
        std::ostringstream text;
        text << "first at " << x << "," << y << ": viewer holds 0x" << std::hex << held << ", screen 0x"
             << screen[static_cast<size_t>(y) * width + x] << " gives 0x" << expected;
        difference.first = text.str();
      }
    }
  }
  return difference;
}


}  // namespace pendrel::e2e
