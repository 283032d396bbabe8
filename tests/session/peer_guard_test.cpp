// Peers that have not proven a user, against the host session on loopback with a manual
// clock: the deadline, the bound on their number, the back-off after wrong answers, and the
// alert lines they may cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "session/address_back_off.h"
#include "tests/session/session_fixture.h"
#include "tests/support/hostile_peer.h"

namespace pendrel::testing {
namespace {

using e2e::hostilePeer;

// The digest alice's answer carries for a challenge.
std::string aliceDigest(const std::string& challenge, const char* password = "wonderland") {
  char padded[17];
  sessionPassWord(password, padded);
  uint8_t digest[16];
  passWordResponseDigest(challenge, "alice", padded, digest);
  const std::string whole(reinterpret_cast<char*>(digest), 16);
  return whole.substr(0, whole.find('\0'));
}

class PeerGuardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fixture_.start()); }

  // Advances the clock by ticks in steps, pumping the host and reading the peers.
  void drive(uint32_t ticks, std::vector<hostilePeer*> peers, uint32_t step = 6,
             const std::function<void(uint32_t)>& each = {}) {
    for (uint32_t done = 0; done < ticks; done += step) {
      fixture_.clock.advance(step);
      fixture_.pump();
      for (hostilePeer* peer : peers) peer->poll();
      if (each) each(done + step);
    }
  }
  // Pumps without moving the clock until done() or the bound.
  bool settle(const std::function<bool()>& done, std::vector<hostilePeer*> peers) {
    for (int round = 0; round < 400; ++round) {
      if (done()) return true;
      fixture_.pump();
      for (hostilePeer* peer : peers) peer->poll();
      e2e::peerPauseMs(1);
    }
    return done();
  }
  bool opened(hostilePeer& peer, const std::string& from) {
    return peer.connect(fixture_.host->listeningPort(), from) && peer.sendOpening() &&
           settle([&] { return !peer.challenge().empty() || peer.peerClosed(); }, {&peer}) &&
           !peer.challenge().empty();
  }
  size_t alertsContaining(const std::string& text) const {
    const auto& alerts = fixture_.hostReports.alerts;
    return std::count_if(alerts.begin(), alerts.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  sessionFixture fixture_;
};

// A peer that holds the viewer's slot without proving anyone, however busy it looks, and
// one that never even opens a stream, are both closed 30 s after they connected. The slot
// holder's address then waits as after four wrong answers; another address gets in.
TEST_F(PeerGuardTest, UnprovenPeersAreClosedAtTheDeadline) {
  struct row {
    const char* what;
    bool opens;
    std::function<void(hostilePeer&, uint32_t)> keepBusy;  // called every 6 ticks
  } rows[] = {
      {"heartbeats only, holding the slot", true,
       [](hostilePeer& peer, uint32_t at) {
         if (at % 600 == 0) peer.sendHeartbeat();
       }},
      {"a frame that never ends, holding the slot", true,
       [](hostilePeer& peer, uint32_t at) {
         if (at == 6) peer.sendBytes({0, 0, 0x0F, 0xA0});  // a 4000-byte frame ...
         else if (at % 6 == 0) peer.sendBytes({0x41});     // ... that comes a byte at a time
       }},
      {"heartbeats only, never opening", false,
       [](hostilePeer& peer, uint32_t at) {
         if (at % 600 == 0) peer.sendHeartbeat();
       }},
  };
  int step = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string from = "127.0.0." + std::to_string(2 + step++);
    hostilePeer peer;
    if (r.opens) {
      ASSERT_TRUE(opened(peer, from));
    } else {
      ASSERT_TRUE(peer.connect(fixture_.host->listeningPort(), from));
    }
    const size_t failedBefore = alertsContaining("Failed login from " + from);
    drive(unprovenDeadline - 30, {&peer}, 6, [&](uint32_t at) { r.keepBusy(peer, at); });
    EXPECT_FALSE(peer.peerClosed()) << "closed before the deadline";
    drive(120, {&peer}, 6, [&](uint32_t at) { r.keepBusy(peer, at + unprovenDeadline); });
    settle([&] { return peer.peerClosed(); }, {&peer});
    EXPECT_TRUE(peer.peerClosed()) << "still open after the deadline";
    EXPECT_EQ(alertsContaining("Failed login from " + from), failedBefore + (r.opens ? 1 : 0));
    if (r.opens) {
      EXPECT_NE(fixture_.hostReports.alerts.back().find("No user was proven within 30 seconds."), std::string::npos);
      // The address waits; another one is served at once.
      hostilePeer again;
      EXPECT_FALSE(opened(again, from));
      hostilePeer other;
      EXPECT_TRUE(opened(other, "127.0.0.9"));
      other.close();
      fixture_.pumpTimes(20);
    }
  }
}

// Wrong answers put the address in a back-off that grows and is capped: a connection from it
// is closed before it gets a challenge. The right password from another address is not held
// up, and every connection's failures make one alert line with the address.
TEST_F(PeerGuardTest, WrongAnswersMakeTheAddressWait) {
  const std::string guesser = "127.0.0.2";
  hostilePeer peer;
  ASSERT_TRUE(opened(peer, guesser));
  for (int guess = 0; guess < wrongPassWordLimit; ++guess) {
    peer.sendResponse(aliceDigest(peer.challenge(), ("guess" + std::to_string(guess)).c_str()));
    settle([&] { return peer.statuses().size() > static_cast<size_t>(guess) || peer.peerClosed(); }, {&peer});
  }
  EXPECT_EQ(peer.statuses(), (std::vector<int>{0, 0, 0, 0}));
  settle([&] { return peer.peerClosed(); }, {&peer});
  EXPECT_TRUE(peer.peerClosed());
  EXPECT_EQ(alertsContaining("Failed login from " + guesser + " on "), 1u);

  // Four wrong answers: 8 s to wait.
  hostilePeer early;
  EXPECT_FALSE(opened(early, guesser));
  viewerSession& viewer = fixture_.connectViewer("alice", "wonderland");
  fixture_.pumpUntil([&] { return viewer.phase() == viewerPhase::ready || viewer.phase() == viewerPhase::ended; });
  EXPECT_EQ(viewer.phase(), viewerPhase::ready);
  viewer.disconnect();
  fixture_.pumpTimes(20);
  drive(8 * 60 + 6, {});
  hostilePeer later;
  EXPECT_TRUE(opened(later, guesser));
}

// The failed-login line names the user only when the answer proves one: a disabled user's
// right password. A wrong password proves nobody, so no name is known.
TEST_F(PeerGuardTest, AFailedLoginNamesTheUserOnlyWhenTheAnswerProvesOne) {
  hostilePeer peer;
  ASSERT_TRUE(opened(peer, "127.0.0.5"));
  char padded[17];
  sessionPassWord("letmein", padded);
  uint8_t digest[16];
  passWordResponseDigest(peer.challenge(), "mallory", padded, digest);
  const std::string whole(reinterpret_cast<char*>(digest), 16);
  peer.sendResponse(whole.substr(0, whole.find('\0')));
  settle([&] { return !peer.statuses().empty(); }, {&peer});
  EXPECT_EQ(peer.statuses(), std::vector<int>{0});
  ASSERT_EQ(alertsContaining("Failed login as \"mallory\" from 127.0.0.5 on "), 1u);
  EXPECT_NE(fixture_.hostReports.alerts.back().find("The user is disabled."), std::string::npos);
  // The next wrong answer on the same connection adds no line.
  peer.sendResponse(aliceDigest(peer.challenge(), "nope"));
  settle([&] { return peer.statuses().size() == 2; }, {&peer});
  EXPECT_EQ(alertsContaining("Failed login"), 1u);
}

TEST(AddressBackOff, WaitsDoubleUpToAMinuteAndAreForgotten) {
  addressBackOff backOff;
  uint32_t now = 1000;
  struct row {
    int32_t strikes;
    uint32_t wait;
  } rows[] = {{1, 60}, {2, 120}, {3, 240}, {4, 480}, {5, 960}, {6, 1920}, {7, 3600}, {12, 3600}};
  int32_t recorded = 0;
  for (const row& r : rows) {
    backOff.recordFailures("10.0.0.1", now, r.strikes - recorded);
    recorded = r.strikes;
    EXPECT_TRUE(backOff.holds("10.0.0.1", now + r.wait - 1)) << r.strikes;
    EXPECT_FALSE(backOff.holds("10.0.0.1", now + r.wait)) << r.strikes;
    EXPECT_FALSE(backOff.holds("10.0.0.2", now));
  }
  // Quiet for ten minutes after the wait: a new wrong answer starts from the shortest wait.
  now += 3600 + addressBackOff::forgetAfter + 1;
  EXPECT_EQ(backOff.strikes("10.0.0.1", now), 0);
  backOff.recordFailures("10.0.0.1", now);
  EXPECT_FALSE(backOff.holds("10.0.0.1", now + 60));
  backOff.forget("10.0.0.1");
  EXPECT_FALSE(backOff.holds("10.0.0.1", now));
  // A full table makes room with the address whose wait ended longest ago.
  for (int i = 0; i < addressBackOff::capacity + 10; ++i)
    backOff.recordFailures(("10.1.0." + std::to_string(i)).c_str(), now + static_cast<uint32_t>(i));
  EXPECT_FALSE(backOff.holds("10.1.0.0", now));
  EXPECT_TRUE(backOff.holds(("10.1.0." + std::to_string(addressBackOff::capacity + 9)).c_str(), now + 300));
}

// No more than 32 connections may be waiting to prove a user; the ones beyond are closed at
// once, and a place comes free when one of them goes.
TEST_F(PeerGuardTest, AtMostThirtyTwoUnprovenConnections) {
  std::vector<std::unique_ptr<hostilePeer>> peers;
  for (int i = 0; i < unprovenConnectionLimit + 6; ++i) {
    peers.push_back(std::make_unique<hostilePeer>());
    ASSERT_TRUE(peers.back()->connect(fixture_.host->listeningPort(), "127.0.0.3"));
  }
  std::vector<hostilePeer*> all;
  for (auto& peer : peers) all.push_back(peer.get());
  auto closedCount = [&] {
    return std::count_if(peers.begin(), peers.end(), [](const auto& peer) { return peer->peerClosed(); });
  };
  settle([&] { return closedCount() == 6; }, all);
  EXPECT_EQ(closedCount(), 6);
  EXPECT_EQ(fixture_.host->server()->streamCount(), unprovenConnectionLimit);
  peers.front()->close();
  fixture_.pumpTimes(5);
  hostilePeer next;
  EXPECT_TRUE(opened(next, "127.0.0.4"));
}

// An unproven peer's messages are dropped; a flood of them leaves one alert line.
TEST_F(PeerGuardTest, MessagesBeforeAProofLeaveOneAlertLine) {
  hostilePeer peer;
  ASSERT_TRUE(opened(peer, "127.0.0.2"));
  uint8_t ready[64];
  viewerReadyMessage wishes;
  const int32_t length = packViewerReady(ready, wishes);
  for (int i = 0; i < 300; ++i) peer.sendFrame(1, std::vector<uint8_t>(ready, ready + length));
  fixture_.pumpTimes(50);
  EXPECT_EQ(alertsContaining("taken over by a hacker"), 1u);
  EXPECT_FALSE(fixture_.host->state().viewingReady);
}

}  // namespace
}  // namespace pendrel::testing
