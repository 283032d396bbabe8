#pragma once
// A host session and viewers in one process on loopback: in-memory frame buffer, manual
// clock, users in a table, everything driven by hand.

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "foundation/reporting.h"
#include "foundation/share_users.h"
#include "platform/memory_frame_buffer.h"
#include "platform/recording_input.h"
#include "platform/clipboard.h"
#include "platform/front_window.h"
#include "platform/ticks.h"
#include "session/share_session.h"
#include "tools/viewer/viewer_session.h"

namespace pendrel::testing {

struct hostWishes {
  bool verifyPacketsOut = false;
  bool verifyPacketsIn = false;
  bool useEncryptionOut = false;
  bool useEncryptionIn = false;
};

// The front window as a window manager would keep it: requests to bring an application
// forward take effect when the test says the window manager got to them.
class testFrontWindow final : public frontWindowService {
 public:
  bool currentFront(frontProcess& front) override {
    front = front_;
    return front_.pid >= 0;
  }
  bool bringToFront(const frontProcess& which) override {
    requests.push_back(which);
    pending_ = which;
    hasPending_ = true;
    return true;
  }
  void windowManagerTurn() {
    if (hasPending_) front_ = pending_;
    hasPending_ = false;
  }
  void setFront(frontProcess front) { front_ = front; }
  std::vector<frontProcess> requests;

 private:
  frontProcess front_;
  frontProcess pending_;
  bool hasPending_ = false;
};

inline constexpr int32_t hostPid = 4242;
inline constexpr frontProcess editorWindow{777, 0x1234};

// A loopback port nothing listens on at the moment ("defaultport" must name a real one).
inline int32_t freeLoopbackPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int32_t port = 0;
  if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  if (probe >= 0) ::close(probe);
  return port;
}

class sessionFixture {
 public:
  // The clipboard and front window are in-memory ones unless others are given, with the
  // host's process then being this process.
  explicit sessionFixture(uint32_t width = 96, uint32_t height = 64, uint32_t bytesPerPixel = 4,
                          clipboardService* desktopClipboard = nullptr, frontWindowService* desktopFront = nullptr)
      : prefs(hostReports, clock), display(width, height, bytesPerPixel) {
    prefs.dontSavePrefsFile();
    prefs.setPref("defaultport", freeLoopbackPort());
    users.insertUser(0, "alice", "wonderland", 1, 0);
    users.insertUser(1, "bob", "builder", 0, 0);
    users.insertUser(2, "mallory", "letmein", 0, 1);  // disabled
    host = std::make_unique<shareSession>(
        shareSessionServices{clock, hostReports, prefs, display, input, readUsersTable(users), INADDR_LOOPBACK,
                             desktopClipboard ? desktopClipboard : &clipboard, desktopFront ? desktopFront : &front,
                             desktopFront ? 0 : hostPid});
  }

  void setHostWishes(const hostWishes& wishes) {
    prefs.setPref("verifypacketsout", wishes.verifyPacketsOut ? 1 : 0);
    prefs.setPref("verifypacketsin", wishes.verifyPacketsIn ? 1 : 0);
    prefs.setPref("useencryptionout", wishes.useEncryptionOut ? 1 : 0);
    prefs.setPref("useencryptionin", wishes.useEncryptionIn ? 1 : 0);
  }

  // alsoProvable: credentials a test answers the first challenge with besides the users'.
  bool start(const std::vector<userCredentials>& alsoProvable = {}) {
    makeNextChallengeProvable(alsoProvable);
    return host->startSharing() && host->listeningPort() > 0;
  }

  // About one challenge in sixty leaves a user's digest too few bytes to prove the password;
  // the viewer library then asks again on a new connection. Tests that read the first
  // connection byte for byte move the clock to a tick whose challenge suits alice, bob and
  // mallory, in this second and the next (the text carries the time of day).
  void makeNextChallengeProvable(const std::vector<userCredentials>& alsoProvable = {}) {
    std::vector<userCredentials> answers{{"alice", "wonderland"}, {"bob", "builder"}, {"mallory", "letmein"}};
    answers.insert(answers.end(), alsoProvable.begin(), alsoProvable.end());
    const std::time_t now = std::time(nullptr);
    for (int tries = 0; tries < 1000; ++tries) {
      const auto suitsEveryone = [&](std::time_t at) {
        char challenge[challengeCapacity];
        uniqueString(challenge, sizeof challenge, clock.tickCount(), at);
        return std::all_of(answers.begin(), answers.end(),
                           [&](const userCredentials& user) { return userProvable(challenge, user); });
      };
      if (suitsEveryone(now) && suitsEveryone(now + 1)) return;
      clock.advance(1);
    }
  }

  viewerSession& addViewer() {
    viewers.push_back(std::make_unique<viewerSession>(clock, viewerReports));
    return *viewers.back();
  }

  viewerSession& connectViewer(const char* user, const char* password, const viewerWishes& wishes = {}) {
    viewerSession& viewer = addViewer();
    viewer.connect("127.0.0.1", host->listeningPort(), user, password, wishes);
    return viewer;
  }

  // One tick of everything.
  void pump() {
    host->callThisFunction();
    for (auto& viewer : viewers) viewer->poll();
  }

  bool pumpUntil(const std::function<bool()>& done, int rounds = 400) {
    for (int round = 0; round < rounds; ++round) {
      if (done()) return true;
      pump();
    }
    return done();
  }

  void pumpTimes(int rounds) {
    for (int round = 0; round < rounds; ++round) pump();
  }

  // A viewer that proved alice and reached the ready step.
  viewerSession& readyViewer(const viewerWishes& wishes = {}) {
    viewerSession& viewer = connectViewer("alice", "wonderland", wishes);
    pumpUntil([&] { return viewer.phase() == viewerPhase::ready || viewer.phase() == viewerPhase::ended; });
    return viewer;
  }

  manualTickClock clock;
  collectingReporter hostReports;
  collectingReporter viewerReports;
  appPreferences prefs;
  shareUsersTable users;
  memoryFrameBuffer display;
  recordingInputSink input;
  memoryClipboard clipboard;
  testFrontWindow front;
  std::unique_ptr<shareSession> host;
  std::vector<std::unique_ptr<viewerSession>> viewers;
};

}  // namespace pendrel::testing
