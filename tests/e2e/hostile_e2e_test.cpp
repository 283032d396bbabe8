// Hostile peers against the real pendrel under a private X server: what a peer can learn
// from challenges, what it takes to log in, how long an unproven peer may stay, what wrong
// answers cost it, and that every way of breaking the protection is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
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
