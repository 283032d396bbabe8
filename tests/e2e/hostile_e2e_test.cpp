// Hostile peers against the real pendrel under a private X server: what a peer can learn
// from challenges, what it takes to log in, how long an unproven peer may stay, what wrong
// answers cost it, and that every way of breaking the protection is reported.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "security/md5.h"
#include "session/challenge.h"
#include "session/session_messages.h"
#include "tests/e2e/host_run.h"
#include "tests/support/hostile_peer.h"
#include "tests/e2e/running_host.h"
#include "tests/e2e/viewer_run.h"
#include "tools/prefs/prefs_tool.h"

namespace pendrel::e2e {
namespace {

struct account {
  std::string name;
  std::string password;
};

// The digest a user's answer would carry for a challenge, all 16 bytes.
std::string digestFor(const std::string& challenge, const account& user) {
  char password[17];
  sessionPassWord(user.password, password);
  uint8_t digest[16];
  passWordResponseDigest(challenge, user.name, password, digest);
  return std::string(reinterpret_cast<char*>(digest), 16);
}

class HostileTest : public ::testing::Test {
 protected:
  void startHost(hostOptions options = {}) {
    options.width = 640;
    options.height = 480;
    options.windowManager = false;
    for (const account& user : users_) options.moreUsers.emplace_back(user.name, user.password);
    ASSERT_TRUE(host_.start(PENDREL_HOST_PROGRAM, options)) << host_.hostOutput();
    users_.insert(users_.begin(), {options.user, options.password});
  }
  void TearDown() override { host_.stop(); }

  // Connects, opens "communication" and waits for the challenge; "" when none came. The
  // host closes its listener for a moment while it resets after a session.
  std::string challengeOn(hostilePeer& peer, const std::string& from = "127.0.0.1") {
    for (int tries = 0; tries < 100; ++tries) {
      if (peer.connect(host_.port(), from) && peer.sendOpening() &&
          peer.pollUntil([&] { return !peer.challenge().empty(); }, 5000))
        return peer.challenge();
      peer.close();
      peerPauseMs(20);
    }
    return "";
  }

  // A real viewer logs in within timeoutMs; a connection the host resets while it rebuilds
  // its listener is tried again.
  bool realViewerGetsIn(int timeoutMs = 10000) {
    const double deadline = peerClockMs() + timeoutMs;
    while (peerClockMs() < deadline) {
      viewerRun viewer;
      viewer.connect(host_.port(), users_[0].name, users_[0].password, {});
      if (viewer.waitReady(static_cast<int>(deadline - peerClockMs()))) {
        viewer.session().disconnect();
        viewer.pollFor(20);
        return true;
      }
      peerPauseMs(50);
    }
    return false;
  }

  size_t alertCount(const std::string& text) const {
    const auto lines = host_.alertLines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  runningHost host_;
  std::vector<account> users_{{"bob", "b0b-Passw0rd"}, {"carol", "Car0l!2026x"}};
};

// Challenges collected without a single attempt say nothing about the passwords: each
// user's digest holds a zero byte as often as a random digest does (1 - (255/256)^16, about
// 6 %), where challenges chosen to suit the passwords would never give one. Along the way a
// challenge that leaves four to fifteen bytes before the zero logs in with just those bytes,
// and one that leaves fewer never does.
TEST_F(HostileTest, HarvestedChallengesShowNoRelationToAnyPassword) {
  startHost();
  constexpr int harvests = 150;
  std::vector<int> withZero(users_.size(), 0);
  int shortLoginsTried = 0, shortLoginsAccepted = 0, tinyAnswersTried = 0, tinyAnswersAccepted = 0;
  for (int harvest = 0; harvest < harvests; ++harvest) {
    hostilePeer peer;
    const std::string challenge = challengeOn(peer);
    ASSERT_FALSE(challenge.empty()) << "harvest " << harvest << "\n" << host_.hostOutput();
    ASSERT_EQ(challenge[24], '\n');
    for (size_t index = 0; index < users_.size(); ++index) {
      const std::string digest = digestFor(challenge, users_[index]);
      const size_t travels = digest.find('\0');
      if (travels == std::string::npos) continue;
      ++withZero[index];
      if (index != 0) continue;
      // The first user answers with what its digest can carry.
      peer.sendResponse(digest.substr(0, travels));
      peer.pollUntil([&] { return !peer.statuses().empty(); }, 5000);
      ASSERT_EQ(peer.statuses().size(), 1u);
      const bool accepted = peer.statuses().front() == 1;
      if (travels >= 4) {
        ++shortLoginsTried;
        shortLoginsAccepted += accepted;
      } else {
        ++tinyAnswersTried;
        tinyAnswersAccepted += accepted;
      }
    }
    peer.close();
  }
  int total = 0;
  for (size_t index = 0; index < users_.size(); ++index) {
    EXPECT_GE(withZero[index], 1) << users_[index].name;
    EXPECT_LE(withZero[index], 30) << users_[index].name;
    total += withZero[index];
  }
  // 450 digests at about 6 %: 27 expected.
  EXPECT_GE(total, 8);
  EXPECT_LE(total, 60);
  EXPECT_EQ(shortLoginsAccepted, shortLoginsTried);
  EXPECT_EQ(tinyAnswersAccepted, 0) << tinyAnswersTried << " tried";
  RecordProperty("zero_byte_digests", total);
}

// Answers of zero to three right bytes never log in, on a challenge whose digest has no
// zero byte; the whole digest does.
TEST_F(HostileTest, AnswersOfZeroToThreeRightBytesNeverLogIn) {
  startHost();
  for (int bytes = 0; bytes <= 3; ++bytes) {
    hostilePeer peer;
    std::string challenge;
    for (int again = 0; again < 20; ++again) {
      challenge = challengeOn(peer);
      ASSERT_FALSE(challenge.empty());
      if (digestFor(challenge, users_[0]).find('\0') == std::string::npos) break;
      peer.close();
    }
    peer.sendResponse(digestFor(challenge, users_[0]).substr(0, bytes));
    peer.pollUntil([&] { return !peer.statuses().empty(); }, 5000);
    EXPECT_EQ(peer.statuses(), std::vector<int>{0}) << bytes << " bytes";
    peer.sendResponse(digestFor(challenge, users_[0]));
    peer.pollUntil([&] { return peer.statuses().size() == 2; }, 5000);
    EXPECT_EQ(peer.statuses(), (std::vector<int>{0, 1})) << bytes << " bytes, then the whole digest";
  }
}


// Slots the users table holds no user for, and users without a name or a password, never
// log in; the real user still does. Each row prepares the file as a damaged or hand-edited
// one would be.
TEST_F(HostileTest, PhantomAndEmptyUsersNeverLogIn) {
  struct row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> preferences;
    account tried;
  } rows[] = {
      {"count larger than the users", {{"numberofusers", "5"}}, {"", ""}},
      {"count of 2^31", {{"numberofusers", "2147483648"}}, {"", ""}},
      {"empty name", {{"numberofusers", "2"}, {"username1", ""}, {"password1", "pw-Empty-9"}}, {"", "pw-Empty-9"}},
      {"empty password", {{"numberofusers", "2"}, {"username1", "dave"}, {"password1", ""}}, {"dave", ""}},
  };
  users_.clear();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    hostOptions options;
    options.preferences = r.preferences;
    options.width = 640;
    options.height = 480;
    options.windowManager = false;
    ASSERT_TRUE(host_.start(PENDREL_HOST_PROGRAM, options)) << host_.hostOutput();
    const account real{options.user, options.password};
    // The first challenge whose digest the tried account could carry whole enough.
    hostilePeer peer;
    std::string challenge;
    for (int again = 0; again < 20; ++again) {
      challenge = challengeOn(peer);
      ASSERT_FALSE(challenge.empty());
      if (digestFor(challenge, r.tried).find('\0') == std::string::npos &&
          digestFor(challenge, real).find('\0') == std::string::npos)
        break;
      peer.close();
    }
    peer.sendResponse(digestFor(challenge, r.tried));
    peer.pollUntil([&] { return !peer.statuses().empty(); }, 5000);
    EXPECT_EQ(peer.statuses(), std::vector<int>{0});
    peer.sendResponse(digestFor(challenge, real));
    peer.pollUntil([&] { return peer.statuses().size() == 2; }, 5000);
    EXPECT_EQ(peer.statuses(), (std::vector<int>{0, 1}));
    peer.close();
    host_.stop();
  }
}


// A peer that holds the viewer's slot by dripping a frame that never ends, and one that only
// sends heartbeats without ever opening a stream, are closed 30 s after they connected. Until
// then a real viewer is refused as a second viewer; right after, it gets in.
TEST_F(HostileTest, UnprovenPeersAreClosedAtTheDeadline) {
  startHost();
  hostilePeer dripper, beater;
  ASSERT_FALSE(challengeOn(dripper, "127.0.0.2").empty());
  ASSERT_TRUE(beater.connect(host_.port(), "127.0.0.3"));
  const double connected = peerClockMs();
  dripper.sendBytes({0, 0, 0x0F, 0xA0});  // a frame of 4000 bytes ...
  bool refusedMeanwhile = false;
  double dripperClosed = 0, beaterClosed = 0;
  for (double last = 0; peerClockMs() - connected < 40000 && (!dripperClosed || !beaterClosed);) {
    const double now = peerClockMs() - connected;
    if (now - last >= 100) {  // ... of which a byte comes every 100 ms
      last = now;
      dripper.sendBytes({0x41});
      if (static_cast<int>(now) % 5000 < 100) beater.sendHeartbeat();
    }
    if (!dripperClosed && !dripper.poll()) dripperClosed = now;
    if (!beaterClosed && !beater.poll()) beaterClosed = now;
    if (!refusedMeanwhile && now > 3000 && now < 20000) {
      viewerRun viewer;
      viewer.connect(host_.port(), users_[0].name, users_[0].password, {});
      viewer.pollUntil([&] { return !viewer.userMessages.empty() || viewer.ended; }, 5000);
      refusedMeanwhile = !viewer.userMessages.empty() &&
                         viewer.userMessages.front().find("There is already a connection") == 0;
    }
    peerPauseMs(5);
  }
  EXPECT_TRUE(refusedMeanwhile);
  EXPECT_GT(dripperClosed, 29000);
  EXPECT_LT(dripperClosed, 33000);
  EXPECT_GT(beaterClosed, 29000);
  EXPECT_LT(beaterClosed, 33000);
  EXPECT_TRUE(realViewerGetsIn());
  EXPECT_EQ(alertCount("Failed login from 127.0.0.2 on "), 1u) << host_.hostOutput();
  EXPECT_EQ(alertCount("No user was proven within 30 seconds."), 1u);
}

// Guessing over new connections: four answers, then the address waits (8 s after the first
// four, longer after more), where it used to be challenged again at once (about 35 wrong
// answers a second). The right password from another address still gets in.
TEST_F(HostileTest, GuessingOverNewConnectionsIsSlowedAndTheRealUserGetsIn) {
  startHost();
  constexpr double window = 12000;
  const double began = peerClockMs();
  int guesses = 0, refusedConnections = 0, realTries = 0, realLogins = 0;
  double nextReal = 1000;
  while (peerClockMs() - began < window) {
    hostilePeer guesser;
    if (guesser.connect(host_.port(), "127.0.0.2", 1000) && guesser.sendOpening() &&
        guesser.pollUntil([&] { return !guesser.challenge().empty(); }, 300)) {
      for (int i = 0; i < 4; ++i) guesser.sendResponse(digestFor(guesser.challenge(), {"tester", "guess" + std::to_string(i)}));
      guesser.pollUntil([&] { return guesser.statuses().size() == 4; }, 2000);
      guesses += static_cast<int>(guesser.statuses().size());
    } else {
      ++refusedConnections;
    }
    guesser.close();
    if (peerClockMs() - began > nextReal) {
      nextReal += 3000;
      ++realTries;
      if (realViewerGetsIn(5000)) ++realLogins;
    }
  }
  const double rate = guesses / (window / 1000);
  RecordProperty("wrong_answers_per_second", std::to_string(rate));
  EXPECT_LE(rate, 3.5) << guesses << " wrong answers in " << window / 1000 << " s";
  EXPECT_GT(refusedConnections, 0);
  EXPECT_GE(realTries, 3);
  EXPECT_GE(realLogins, realTries - 1) << host_.hostOutput();
  // One alert line per connection that failed, each with the address.
  EXPECT_EQ(alertCount("Failed login from 127.0.0.2 on "), static_cast<size_t>((guesses + 3) / 4));
}

// Every way a peer can break the protection closes its stream with the alert line that
// names it, also when the bad frame comes in the same read as the opening request.
TEST_F(HostileTest, EveryProtectionFailureIsReported) {
  startHost();
  const std::vector<uint8_t> ping = {static_cast<uint8_t>(passWordStatusType), 1};
  struct row {
    const char* what;
    std::function<void(hostilePeer&)> send;
    const char* alert;
  } rows[] = {
      {"tampered digest", [&](hostilePeer& peer) { peer.sendTamperedFrame(1, ping); },
       "There has been an MD5 checksum failure!"},
      {"plain frame", [&](hostilePeer& peer) { peer.sendFrame(1, ping, false, false); },
       "An packet has arrived without verification!"},
      {"enciphered without digest", [&](hostilePeer& peer) { peer.sendFrame(1, ping, false, true); },
       "An packet has arrived without verification!"},
      {"digest without cipher", [&](hostilePeer& peer) { peer.sendFrame(1, ping, true, false); },
       "An packet has arrived without encryption!"},
      {"frame too long", [&](hostilePeer& peer) { peer.sendBytes({0x7F, 0, 0, 0, 1}); },
       "There has been a network message larger than requested!"},
  };
  for (const row& r : rows) {
    for (const bool withOpening : {false, true}) {
      for (int repeat = 0; repeat < 2; ++repeat) {
        SCOPED_TRACE(std::string(r.what) + (withOpening ? ", with the opening request" : ", after the challenge"));
        const size_t before = alertCount(r.alert);
        hostilePeer peer;
        if (withOpening) {
          bool connected = false;
          for (int tries = 0; tries < 100 && !(connected = peer.connect(host_.port())); ++tries) peerPauseMs(50);
          ASSERT_TRUE(connected);
          peer.sendOpening();
        } else {
          ASSERT_FALSE(challengeOn(peer).empty());
        }
        r.send(peer);
        EXPECT_FALSE(peer.pollUntil([] { return false; }, 3000)) << "the stream stayed open";
        for (int waited = 0; waited < 3000 && alertCount(r.alert) == before; waited += 20) peerPauseMs(20);
        EXPECT_EQ(alertCount(r.alert), before + 1) << host_.hostOutput();
      }
    }
  }
}

// Thousands of messages before a proof cost one alert line and are otherwise dropped.
TEST_F(HostileTest, AFloodBeforeTheProofLeavesOneAlertLine) {
  startHost();
  hostilePeer peer;
  ASSERT_FALSE(challengeOn(peer).empty());
  uint8_t ready[64];
  const int32_t length = packViewerReady(ready, viewerReadyMessage{});
  for (int i = 0; i < 5000 && peer.connected(); ++i) peer.sendFrame(1, std::vector<uint8_t>(ready, ready + length));
  peer.pollUntil([] { return false; }, 1500);
  EXPECT_EQ(alertCount("taken over by a hacker"), 1u);
  peer.close();
  EXPECT_TRUE(realViewerGetsIn());
}

}  // namespace
}  // namespace pendrel::e2e

namespace pendrel::e2e {
namespace {

// The texts of the dialogs shown on the display now.
std::vector<std::pair<Window, std::string>> shownDialogs(Display* display) {
  std::vector<std::pair<Window, std::string>> found;
  std::function<void(Window)> visit = [&](Window window) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_PENDREL_DIALOG_TEXT", False), 0, 8192, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data) {
      if (count) found.emplace_back(window, std::string(reinterpret_cast<char*>(data), count));
      XFree(data);
    }
    Window root, parent, *children = nullptr;
    unsigned children_count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &children_count)) return;
    for (unsigned i = 0; i < children_count; ++i) visit(children[i]);
    if (children) XFree(children);
  };
  visit(DefaultRootWindow(display));
  return found;
}

// What a window manager's close box does: the dialog answers with its last button.
void closeDialog(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

bool runPrefs(const std::vector<std::string>& args, std::string* output = nullptr) {
  std::ostringstream out, err;
  const int status = runPrefsTool(
      args, [](std::string*) { return false; }, out, err);
  if (output) *output = out.str();
  return status == 0;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool runCommand(const std::vector<std::string>& command) {
  testsupport::childProcess process;
  return process.start(command.front(), std::vector<std::string>(command.begin() + 1, command.end())) &&
         process.waitForExit(10000) == 0;
}

class HostFilesTest : public HostileTest {
 protected:
  void TearDown() override {
    if (!mounted_.empty()) {
      host_.stopHost();
      runCommand({"umount", mounted_});
    }
    HostileTest::TearDown();
  }
  int openDescriptors() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(host_.hostPid()) + "/fd")) {
      (void)entry;
      ++count;
    }
    return count;
  }
  std::string mounted_;
};

// The host runs out of descriptors under a flood of connections: no dialog, one alert line
// and a line on standard error; once the flood lets go, a viewer gets in within seconds.
TEST_F(HostFilesTest, RunningOutOfDescriptorsOpensNoDialogAndPasses) {
#if defined(__SANITIZE_ADDRESS__)
  // UBSan's vptr check takes every virtual call for one on a broken object once the process
  // has no descriptor left (a three-line program shows it), and the sanitized host stops there.
  GTEST_SKIP() << "the sanitizers cannot run out of descriptors; this runs in the normal build";
#endif
  startHost();
  Display* display = XOpenDisplay(host_.xServer().display().c_str());
  ASSERT_NE(display, nullptr);
  const int baseline = openDescriptors();
  const std::string limit = "--nofile=" + std::to_string(baseline + 6) + ":" + std::to_string(baseline + 6);
  ASSERT_TRUE(runCommand({"prlimit", "--pid", std::to_string(host_.hostPid()), limit}));
  std::vector<std::unique_ptr<hostilePeer>> flood;
  for (int i = 0; i < 40; ++i) {
    flood.push_back(std::make_unique<hostilePeer>());
    flood.back()->connect(host_.port(), "127.0.0." + std::to_string(2 + i % 8), 1000);
  }
  for (int waited = 0; waited < 5000 && alertCount("accept socket: ") == 0; waited += 50) peerPauseMs(50);
  EXPECT_EQ(alertCount("accept socket: Too many open files"), 1u) << host_.hostOutput();
  peerPauseMs(1500);  // a second and more of failing accepts
  EXPECT_EQ(alertCount("accept socket: "), 1u) << "once until it clears";
  EXPECT_NE(host_.hostOutput().find("pendrel: accept socket: Too many open files"), std::string::npos);
  EXPECT_TRUE(shownDialogs(display).empty());
  flood.clear();
  const double released = peerClockMs();
  EXPECT_TRUE(realViewerGetsIn(10000)) << host_.hostOutput();
  RecordProperty("seconds_to_a_viewer_after_the_flood", std::to_string((peerClockMs() - released) / 1000));
  EXPECT_TRUE(shownDialogs(display).empty());
  XCloseDisplay(display);
}

// The preferences folder cannot be written (full when run as root, read-only otherwise):
// the autosave says so in an alert line and on standard error, the session goes on, quitting
// completes, and the old file is left whole.
TEST_F(HostFilesTest, AnUnwritablePreferencesFolderNeitherStopsTheSessionNorTheQuit) {
  const bool root = geteuid() == 0;
  std::vector<uint8_t> before;
  hostOptions options;
  options.afterPreferences = [&](const std::string& folder) {
    before = fileBytes(folder + "/PendrelPrefs.txt");
    if (!root) return true;
    // A small filesystem of its own for the folder, with the prepared file in it.
    if (!runCommand({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder})) return false;
    mounted_ = folder;
    writeFileBytes(folder + "/PendrelPrefs.txt", before);
    return true;
  };
  startHost(options);
  const std::string folder = host_.preferencesFolder();
  if (root) {
    // Fill it up.
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) filler.flush();
  } else {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  // A login changes a setting ("desktopusername"), so the next autosave has work to do.
  viewerRun viewer;
  ASSERT_TRUE(viewer.connect(host_.port(), users_[0].name, users_[0].password, {}));
  ASSERT_TRUE(viewer.waitReady(10000));
  const bool failed = viewer.pollUntil([&] { return alertCount("Error writing prefs file: ") > 0; }, 75000);
  EXPECT_TRUE(failed) << host_.hostOutput();
  // The standard-error line follows the alert line: wait for it as well.
  const std::string errorLine = root ? "pendrel: Error writing prefs file: No space left on device."
                                     : "pendrel: Error writing prefs file: Permission denied.";
  EXPECT_TRUE(viewer.pollUntil([&] { return host_.hostOutput().find(errorLine) != std::string::npos; }, 5000))
      << host_.hostOutput();
  // The session is still served.
  const int32_t tiles = viewer.session().tilesReceived();
  viewer.session().sendRefresh(0, 0, 64, 64);
  EXPECT_TRUE(viewer.pollUntil([&] { return viewer.session().tilesReceived() > tiles; }, 5000));
  EXPECT_EQ(viewer.session().phase(), viewerPhase::ready);
  // Quitting does not wait for anyone.
  const double asked = peerClockMs();
  kill(host_.hostPid(), SIGTERM);
  EXPECT_NE(host_.waitHostExit(10000), -1) << "quit did not complete";
  EXPECT_LT(peerClockMs() - asked, 10000);
  EXPECT_EQ(fileBytes(folder + "/PendrelPrefs.txt"), before);
  if (!root) std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

// A read-only preference folder at quit (as root: a read-only bind mount over it, which no
// one may write through): quitting completes without waiting for anyone, says why nothing
// was saved, and leaves the old file whole.
TEST_F(HostFilesTest, AReadOnlyPreferencesFolderAtQuitLeavesTheOldFileWhole) {
  const bool root = geteuid() == 0;
  startHost();
  const std::string folder = host_.preferencesFolder();
  const std::vector<uint8_t> before = fileBytes(folder + "/PendrelPrefs.txt");
  viewerRun viewer;
  ASSERT_TRUE(viewer.connect(host_.port(), users_[0].name, users_[0].password, {}));
  ASSERT_TRUE(viewer.waitReady(10000));
  if (root) {
    ASSERT_TRUE(runCommand({"mount", "--bind", folder, folder}));
    mounted_ = folder;
    ASSERT_TRUE(runCommand({"mount", "-o", "remount,bind,ro", folder}));
  } else {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  const double asked = peerClockMs();
  kill(host_.hostPid(), SIGTERM);
  EXPECT_NE(host_.waitHostExit(10000), -1) << "quit did not complete";
  EXPECT_LT(peerClockMs() - asked, 10000);
  EXPECT_NE(host_.hostOutput().find(root ? "pendrel: Error writing prefs file: Read-only file system."
                                         : "pendrel: Error writing prefs file: Permission denied."),
            std::string::npos)
      << host_.hostOutput();
  EXPECT_EQ(fileBytes(folder + "/PendrelPrefs.txt"), before);
  if (!root) std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

// A damaged preference file is kept aside before anything is saved over it, and the user
// is told where.
TEST_F(HostFilesTest, DamagedPreferenceFilesAreKeptAsideAndReported) {
  struct row {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } rows[] = {
      {"one byte removed mid-file", [](std::vector<uint8_t>& bytes) { bytes.erase(bytes.begin() + 100); }},
      {"cut short", [](std::vector<uint8_t>& bytes) { bytes.resize(bytes.size() - 30); }},
      {"random bytes",
       [](std::vector<uint8_t>& bytes) {
         uint32_t seed = 12345;
         for (uint8_t& byte : bytes) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> damaged;
    hostOptions options;
    options.waitListening = false;
    options.afterPreferences = [&](const std::string& folder) {
      damaged = fileBytes(folder + "/PendrelPrefs.txt");
      r.damage(damaged);
      writeFileBytes(folder + "/PendrelPrefs.txt", damaged);
      return true;
    };
    startHost(options);
    Display* display = XOpenDisplay(host_.xServer().display().c_str());
    ASSERT_NE(display, nullptr);
    std::vector<std::pair<Window, std::string>> dialogs;
    for (int waited = 0; waited < 15000 && (dialogs = shownDialogs(display)).empty(); waited += 50) peerPauseMs(50);
    ASSERT_EQ(dialogs.size(), 1u) << host_.hostOutput();
    const std::string& text = dialogs.front().second;
    const std::string file = host_.preferencesFolder() + "/PendrelPrefs.txt";
    EXPECT_EQ(text.rfind("The preferences file \"" + file + "\" is damaged: ", 0), 0u) << text;
    const size_t at = text.find("It was kept as \"");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string copy = text.substr(at + 16, text.find('"', at + 16) - at - 16);
    EXPECT_EQ(copy.rfind(file + ".damaged-", 0), 0u) << copy;
    EXPECT_EQ(fileBytes(copy), damaged);
    closeDialog(display, dialogs.front().first);
    // Quitting saves over the damaged file; the copy stays as it was.
    peerPauseMs(300);
    kill(host_.hostPid(), SIGTERM);
    EXPECT_NE(host_.waitHostExit(10000), -1);
    EXPECT_EQ(fileBytes(copy), damaged);
    EXPECT_NE(fileBytes(file), damaged);
    XCloseDisplay(display);
    host_.stop();
    users_ = {{"bob", "b0b-Passw0rd"}, {"carol", "Car0l!2026x"}};
  }
}

// "defaultport" outside 1-65535 is said in the alert window and 7000 is used instead.
TEST_F(HostFilesTest, AnOutOfRangePortIsReportedAndReplacedBy7000) {
  // ("0" and an empty field are the setup window's own case: it stores 7000 itself.)
  for (const char* stored : {"99999", "65536", "-5"}) {
    SCOPED_TRACE(stored);
    const bool free7000 = !isListening(7000);
    hostOptions options;
    options.waitListening = false;
    options.preferences = {{"defaultport", stored}};
    startHost(options);
    const std::string alert = std::string("The port \"") + stored +
                              "\" in \"defaultport\" is not between 1 and 65535; Pendrel listens on port 7000 instead.";
    for (int waited = 0; waited < 15000 && alertCount(alert) == 0; waited += 50) peerPauseMs(50);
    EXPECT_EQ(alertCount(alert), 1u) << host_.hostOutput();
    if (free7000) EXPECT_TRUE(waitForListening(7000, true, 10000));
    host_.stop();
    if (free7000) waitForListening(7000, false, 10000);
    users_ = {{"bob", "b0b-Passw0rd"}, {"carol", "Car0l!2026x"}};
  }
}

// The X server goes away mid-session: the viewer hears the host's goodbye (type 17) rather
// than a dead connection, and the preferences are saved before the program ends.
TEST_F(HostFilesTest, LosingTheXServerTellsTheViewerAndSavesThePreferences) {
  startHost();
  std::string stored;
  EXPECT_FALSE(runPrefs({"--folder", host_.preferencesFolder(), "get", "desktopusername"}, &stored));
  viewerRun viewer;
  ASSERT_TRUE(viewer.connect(host_.port(), users_[0].name, users_[0].password, {}));
  ASSERT_TRUE(viewer.waitReady(10000));
  host_.xServer().stop();
  EXPECT_TRUE(viewer.pollUntil([&] { return viewer.ended; }, 10000));
  const auto& received = viewer.session().received();
  EXPECT_TRUE(std::any_of(received.begin(), received.end(),
                          [](const auto& message) { return message.type == disconnectRequestType; }))
      << viewer.endReason;
  EXPECT_NE(host_.waitHostExit(10000), -1);
  ASSERT_TRUE(runPrefs({"--folder", host_.preferencesFolder(), "get", "desktopusername"}, &stored));
  EXPECT_EQ(stored, users_[0].name + "\n") << host_.hostOutput();
}

}  // namespace
}  // namespace pendrel::e2e
