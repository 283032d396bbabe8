/*
 * Runs a host session against library viewers on loopback and checks the path from the first
 * challenge to a ready viewer, and how sessions end and make room for the next. A test builds a
 * fresh fixture, starts sharing, connects viewers to the port the host reports, and pumps both
 * sides until a phase or flag is reached. It then compares the host's state with what the viewer
 * received. Time comes from the fixture's clock, which tests move by hand, so waits of many
 * seconds pass at once. Where the exact step matters, a test drives only one side, with
 * callThisFunction for the host or poll for the viewer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "session/session_messages.h"
#include "tests/session/session_fixture.h"

namespace pendrel::testing {
namespace {

bool bit(int value, int index) { return (value >> index) & 1; }

// Builds the string by length and not up to a zero byte, so all sixteen key bytes take part in the
// comparison, including those behind a shorter password such as the ten letters of "wonderland".
std::string key16(const char* text) {
  char key[17];
  sessionPassWord(text, key);
  return std::string(key, 16);
}

// All 256 mixes of the eight wishes run, each with its own fixture so no keys or flags carry over.
// Take 16, where only bit 4 is set: the viewer wants its outgoing packets verified and the host
// wants nothing. The host's stream must then verify incoming packets and the viewer's outgoing
// ones, and the other six flags stay off.
TEST(ShareHandshake, EveryCombinationOfProtectionWishes) {
  // Bits 0-3: the host's verify-out, verify-in, encrypt-out, encrypt-in; bits 4-7 the viewer's.
  for (int combination = 0; combination < 256; ++combination) {
    SCOPED_TRACE(combination);
    sessionFixture fixture;
    const hostWishes host{bit(combination, 0), bit(combination, 1), bit(combination, 2), bit(combination, 3)};
    viewerWishes wishes;
    wishes.verifyPacketsOut = bit(combination, 4);
    wishes.verifyPacketsIn = bit(combination, 5);
    wishes.useEncryptionOut = bit(combination, 6);
    wishes.useEncryptionIn = bit(combination, 7);
    fixture.setHostWishes(host);
    ASSERT_TRUE(fixture.start());
    viewerSession& viewer = fixture.readyViewer(wishes);
    ASSERT_EQ(viewer.phase(), viewerPhase::ready) << viewer.endReason();
    // The ready message reaches the host under the negotiated flags and the new keys.
    ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->state().viewerReadyLater || fixture.host->state().viewingReady; }));

    const streamInfo* hostStream = fixture.host->state().commStream;
    const streamInfo* viewerStream = viewer.stream();
    ASSERT_NE(hostStream, nullptr);
    ASSERT_NE(viewerStream, nullptr);
    // A feature is used in a direction when either side asks for it.
    EXPECT_EQ(hostStream->verifyPacketsOut, host.verifyPacketsOut || wishes.verifyPacketsIn);
    EXPECT_EQ(hostStream->verifyPacketsIn, host.verifyPacketsIn || wishes.verifyPacketsOut);
    EXPECT_EQ(hostStream->useEncryptionOut, host.useEncryptionOut || wishes.useEncryptionIn);
    EXPECT_EQ(hostStream->useEncryptionIn, host.useEncryptionIn || wishes.useEncryptionOut);
    // One end's outgoing direction is the other's incoming one, so the flags must mirror each
    // other. If they differed, one side would check or decrypt what the other had sent plain.
    EXPECT_EQ(viewerStream->verifyPacketsOut, hostStream->verifyPacketsIn);
    EXPECT_EQ(viewerStream->verifyPacketsIn, hostStream->verifyPacketsOut);
    EXPECT_EQ(viewerStream->useEncryptionOut, hostStream->useEncryptionIn);
    EXPECT_EQ(viewerStream->useEncryptionIn, hostStream->useEncryptionOut);
    // Both directions now use the matched user's password as their key.
    EXPECT_EQ(std::string(hostStream->passwordS, 16), key16("wonderland"));
    EXPECT_EQ(std::string(hostStream->passwordR, 16), key16("wonderland"));
    EXPECT_EQ(std::string(viewerStream->passwordS, 16), key16("wonderland"));
    EXPECT_EQ(std::string(viewerStream->passwordR, 16), key16("wonderland"));
    EXPECT_TRUE(fixture.host->connectedUserIsAdministrator());
    EXPECT_TRUE(fixture.hostReports.alerts.empty()) << fixture.hostReports.alerts.front();
  }
}

TEST(ShareHandshake, AnnouncementsFollowInOrder) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  // Both settings are made before a viewer exists, so they have to reach it through the
  // announcement and not as later changes.
  fixture.host->setPauseDisplay(true);
  fixture.host->setPlaySoundFromRemote(true);
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);
  // Announcement messages may still be on their way when the viewer turns ready, so some rounds
  // run before the list is taken.
  fixture.pumpTimes(5);
  std::vector<int32_t> types;
  for (const auto& message : viewer.received()) types.push_back(message.type);
  // Challenge, status, the host's proof; features, activation, employ; the announcement.
  const std::vector<int32_t> want = {2, 4, 3, 6, 34, 5, 38, 43, 7, 29, 30, 32, 33, 46, 47};
  // Comparing whole lists catches a missing, extra or swapped message alike.
  EXPECT_EQ(types, want);
  EXPECT_EQ(viewer.hostWidth(), 96);
  EXPECT_EQ(viewer.hostHeight(), 64);
  EXPECT_TRUE(viewer.hostPaused());
  EXPECT_EQ(fixture.host->state().pauseDesktopChannel, 1);
}

// A viewer sends its opening request as soon as it is connected: the tick that accepts it
// reads the request and sends the challenge, instead of leaving it for the next tick.
TEST(ShareHandshake, ChallengeLeavesOnTheTickThatAcceptsTheViewer) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.connectViewer("alice", "wonderland");
  // Only the viewer is polled. The system completes a loopback connection before the host accepts
  // it, so the viewer can be connected while the host still has no stream, as the check below
  // confirms.
  for (int i = 0; i < 200 && !(viewer.stream() && viewer.stream()->connected); ++i) viewer.poll();
  ASSERT_TRUE(viewer.stream() && viewer.stream()->connected);
  ASSERT_EQ(fixture.host->state().commStream, nullptr);
  // Exactly one host tick. The loop after it polls the viewer alone, so a challenge that arrives
  // there must have left during this tick.
  fixture.host->callThisFunction();
  ASSERT_NE(fixture.host->state().commStream, nullptr);
  for (int i = 0; i < 200 && viewer.received().empty(); ++i) viewer.poll();
  ASSERT_FALSE(viewer.received().empty());
  EXPECT_EQ(viewer.received().front().type, passWordChallengeType);
  ASSERT_TRUE(fixture.pumpUntil([&] { return viewer.phase() == viewerPhase::ready; })) << viewer.endReason();
}

// One login attempt. The accepted flag is the expected value for the status, the host's
// authorization, the host's proof and the ready phase alike.
struct loginCase {
  const char* name;
  const char* user;
  const char* password;
  bool accepted;
};

// The near misses matter most: "builders" is one letter too long, mallory's password is refused
// because the user is disabled, and "builder" belongs to bob and so must not open alice's account.
TEST(ShareHandshake, PasswordChecks) {
  const loginCase cases[] = {
      {"right password", "bob", "builder", true},
      {"wrong password", "bob", "builders", false},
      {"disabled user with its password", "mallory", "letmein", false},
      {"unknown user", "eve", "builder", false},
      {"another user's password", "alice", "builder", false},
  };
  for (const loginCase& c : cases) {
    SCOPED_TRACE(c.name);
    sessionFixture fixture;
    ASSERT_TRUE(fixture.start());
    std::vector<bool> statuses;
    viewerSession& viewer = fixture.addViewer();
    // The second callback receives the login verdict. It is set between addViewer and connect, so
    // no verdict can arrive before there is someone to record it.
    viewer.setEvents({nullptr, [&](bool ok) { statuses.push_back(ok); }, nullptr, nullptr});
    viewer.connect("127.0.0.1", fixture.host->listeningPort(), c.user, c.password, {});
    ASSERT_TRUE(fixture.pumpUntil([&] { return !statuses.empty(); }));
    // The extra rounds let an accepted viewer go on to ready, and would let a second verdict show
    // up if one were sent.
    fixture.pumpTimes(10);
    EXPECT_EQ(statuses, std::vector<bool>{c.accepted});
    EXPECT_EQ(fixture.host->state().remoteIsAuthorized, c.accepted);
    // Only a proven viewer gets the host's own proof and goes on to negotiate.
    EXPECT_EQ(viewer.hostProven(), c.accepted);
    EXPECT_EQ(viewer.phase() == viewerPhase::ready, c.accepted);
  }
}

// The stored password has 20 characters and the typed one 19. They share the first sixteen,
// 0123456789abcdef, and differ after that, GHIJ against XYZ, yet the login must succeed.
TEST(ShareHandshake, LongPasswordIsProvenByItsFirstSixteenCharacters) {
  sessionFixture fixture;
  fixture.users.insertUser(3, "long", "0123456789abcdefGHIJ", 0, 0);
  ASSERT_TRUE(fixture.start({{"long", "0123456789abcdef"}}));
  viewerSession& viewer = fixture.connectViewer("long", "0123456789abcdefXYZ");
  ASSERT_TRUE(fixture.pumpUntil([&] { return viewer.phase() == viewerPhase::ready; }));
  EXPECT_FALSE(fixture.host->connectedUserIsAdministrator());
  char name[prefTextSize];
  // The name of the connected user is also stored as a preference, and is read back from there.
  EXPECT_STREQ(fixture.prefs.getPref("desktopusername", name), "long");
}

TEST(ShareHandshake, FourthWrongAnswerResetsAndListeningResumes) {
  sessionFixture fixture;
  // Every wrong answer travels on the first connection.
  ASSERT_TRUE(fixture.start({{"alice", "wrong"}, {"alice", "still wrong"}}));
  const int port = fixture.host->listeningPort();
  int refusals = 0;
  viewerSession& viewer = fixture.addViewer();
  viewer.setEvents({nullptr, [&](bool ok) { refusals += ok ? 0 : 1; }, nullptr, nullptr});
  viewer.connect("127.0.0.1", port, "alice", "wrong", {});
  // The answer given with connect is the first refusal, and each pass sends one more. After pass 3
  // the fourth wrong answer is on its way, and that one ends the connection.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(fixture.pumpUntil([&] { return refusals == attempt; }));
    EXPECT_EQ(fixture.host->state().passWordAttemptsS, attempt);
    viewer.answerAgain("still wrong");
  }
  ASSERT_TRUE(fixture.pumpUntil([&] { return viewer.phase() == viewerPhase::ended; }));
  // The fourth refusal is still reported to the viewer before the connection goes, and the host's
  // counter is back at 0 for whoever comes next.
  EXPECT_EQ(refusals, 4);
  EXPECT_EQ(fixture.host->state().commStream, nullptr);
  EXPECT_EQ(fixture.host->state().passWordAttemptsS, 0);
  ASSERT_TRUE(fixture.host->areWeListening());
  EXPECT_EQ(fixture.host->listeningPort(), port);

  // Four wrong answers make the address wait 8 s before it may connect again.
  fixture.clock.advance(8 * 60);
  viewerSession& next = fixture.connectViewer("alice", "wonderland");
  EXPECT_TRUE(fixture.pumpUntil([&] { return next.phase() == viewerPhase::ready; }))
      << next.endReason() << " after " << next.freshChallengeReconnects() << " fresh challenges";
}

// The test moves no clock between its three connections, so the challenges must differ by
// something other than time the test lets pass. A repeated challenge would let a recorded answer
// be used again.
TEST(ShareHandshake, ChallengesWithinOneTickAreNeverTheSame) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  std::vector<std::string> seen;
  for (int connection = 0; connection < 3; ++connection) {
    viewerSession& viewer = fixture.connectViewer("alice", "wonderland");
    ASSERT_TRUE(fixture.pumpUntil([&] { return viewer.phase() == viewerPhase::ready; }));
    // Copied into a string while the session is up, since the host's buffer is written again for a
    // later connection.
    const std::string challenge = fixture.host->state().globalLastChallengeS;
    for (const std::string& earlier : seen) EXPECT_NE(challenge, earlier);
    seen.push_back(challenge);
    viewer.disconnect();
    // Waits until the host has let go of the stream; a viewer arriving earlier could be turned
    // away as a second one.
    fixture.pumpUntil([&] { return fixture.host->state().commStream == nullptr; });
  }
}

TEST(ShareHandshake, NoResponseIsCheckedAfterTheFourthWrongOne) {
  // Responses sent back to back reach the host in one read; once four were wrong, the right
  // one behind them must not be checked, or the limit would not bound guessing.
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  std::vector<bool> statuses;
  viewerSession& viewer = fixture.addViewer();
  viewer.setEvents({nullptr, [&](bool ok) { statuses.push_back(ok); }, nullptr, nullptr});
  viewer.connect("127.0.0.1", fixture.host->listeningPort(), "alice", "wrong", {});
  ASSERT_TRUE(fixture.pumpUntil([&] { return statuses.size() == 1; }));
  const std::string challenge = fixture.host->state().globalLastChallengeS;
  uint8_t message[64];
  uint8_t digest[16];
  // The password given to connect was the first wrong answer, so guess3 is the fourth and
  // "wonderland" the fifth. All four digests are made from the same challenge and sent with no
  // pumping in between.
  for (const char* guess : {"guess1", "guess2", "guess3", "wonderland"}) {
    char password[17];
    sessionPassWord(guess, password);
    passWordResponseDigest(challenge, "alice", password, digest);
    viewer.sendRaw(startChannel, message, packPassWordResponse(message, digest));
  }
  fixture.pumpUntil([&] { return viewer.phase() == viewerPhase::ended; });
  // Four refusals and nothing more: a fifth entry, true or false, would mean the answer behind the
  // limit had been checked.
  EXPECT_EQ(statuses, std::vector<bool>(4, false));
  EXPECT_EQ(viewer.phase(), viewerPhase::ended);
  EXPECT_FALSE(viewer.hostProven());
}

TEST(ShareHandshake, SecondViewerIsRefused) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& first = fixture.readyViewer();
  ASSERT_EQ(first.phase(), viewerPhase::ready);
  std::vector<std::string> texts;
  viewerSession& second = fixture.addViewer();
  second.setEvents({[&](const char* text, int32_t) { texts.push_back(text); }, nullptr, nullptr, nullptr});
  second.connect("127.0.0.1", fixture.host->listeningPort(), "bob", "builder", {});
  ASSERT_TRUE(fixture.pumpUntil([&] { return second.phase() == viewerPhase::ended; }));
  EXPECT_EQ(texts, std::vector<std::string>{secondViewerText});
  // The text has to come before the disconnect request, because the request ends the viewer's
  // session. Both are asserted to exist before they are indexed.
  ASSERT_GE(second.received().size(), 2u);
  EXPECT_EQ(second.received()[0].type, userMessageType);
  EXPECT_EQ(second.received()[1].type, disconnectRequestType);
  // The running session is untouched.
  fixture.pumpTimes(20);
  EXPECT_EQ(first.phase(), viewerPhase::ready);
  EXPECT_TRUE(fixture.host->areWeConnected());
  // Only the first viewer's stream is left; the refused one no longer takes up a place.
  EXPECT_EQ(fixture.host->server()->streamCount(), 1);
}

TEST(ShareHandshake, ViewerDisconnectEndsTheSessionWithAnAlert) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);
  viewer.disconnect();
  ASSERT_TRUE(fixture.pumpUntil([&] { return !fixture.host->areWeConnected(); }));
  ASSERT_EQ(fixture.hostReports.alerts.size(), 1u);
  const std::string alert = fixture.hostReports.alerts[0];
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // beginning of the text. The rest holds the time and cannot be compared literally.
  EXPECT_EQ(alert.rfind("The remote user has disconnected from you on ", 0), 0u) << alert;
  EXPECT_EQ(alert.back(), '.');
  EXPECT_TRUE(fixture.host->areWeListening());
}

TEST(ShareHandshake, ViewerStreamClosedUnderTheSessionEndsIt) {
  // However the viewer's stream goes away, what it proved must not carry over to the next
  // viewer that connects.
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready) << viewer.endReason();
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->state().viewingReady; }));
  // Closes the stream in the server directly, without the host's own disconnect call and with no
  // goodbye from the viewer, so the session has to notice by itself that its stream is gone.
  fixture.host->server()->disconnectNCloseEndpoint(fixture.host->state().commStream);
  fixture.pumpTimes(3);
  EXPECT_FALSE(fixture.host->state().remoteIsAuthorized);
  EXPECT_FALSE(fixture.host->state().passwordInBoundEmployed);
  EXPECT_FALSE(fixture.host->state().viewingReady);
  EXPECT_TRUE(fixture.host->areWeListening());
  // The next viewer logs in as a different user, so nothing left from alice's login could make it
  // succeed.
  viewerSession& next = fixture.connectViewer("bob", "builder");
  EXPECT_TRUE(fixture.pumpUntil([&] { return next.phase() == viewerPhase::ready; }))
      << next.endReason() << " after " << next.freshChallengeReconnects() << " fresh challenges";
}

TEST(ShareHandshake, AViewerThatLeftForAFreshChallengeIsServedOnItsNextConnection) {
  // The host's first challenge leaves alice's digest a zero byte too early, the next one does
  // not. Her viewer says goodbye, the host ends that session and listens afresh, and the
  // viewer's next connection is served: not taken into the ending session, not turned away.
  // The ticks are chosen so that holds in this second and the next.
  const userCredentials alice{"alice", "wonderland", false, false};
  sessionFixture fixture;
  const std::time_t now = std::time(nullptr);
  // Builds the challenge for the current tick and the one for the tick after it, and accepts the
  // tick only if alice cannot prove herself on the first but can on the second.
  const auto firstLeftNextServed = [&](std::time_t at) {
    char first[challengeCapacity];
    char next[challengeCapacity];
    uniqueString(first, sizeof first, fixture.clock.tickCount(), at);
    uniqueString(next, sizeof next, fixture.clock.tickCount() + 1, at);
    return !userProvable(first, alice) && userProvable(next, alice);
  };
  // The challenge also depends on the wall clock in seconds, and a second may turn over before the
  // viewer connects, so the tick must work for both now and now + 1. The number of tries is
  // bounded, so the search ends even without a match.
  for (int tries = 0; tries < 1000000 && !(firstLeftNextServed(now) && firstLeftNextServed(now + 1)); ++tries)
    fixture.clock.advance(1);
  // Starts sharing on the host directly, at the tick just found.
  ASSERT_TRUE(fixture.host->startSharing());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready) << viewer.endReason();
  // Exactly one reconnect: none would mean the first challenge had been usable, and more would
  // mean the second connection was not served.
  EXPECT_EQ(viewer.freshChallengeReconnects(), 1);
  // The line written when a second viewer is turned away contains "already", so its absence shows
  // the returning viewer was not taken for one.
  for (const std::string& event : fixture.hostReports.events)
    EXPECT_EQ(event.find("already"), std::string::npos) << event;
}

TEST(ShareHandshake, ThirtySecondsOfSilenceEndTheSession) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);
  fixture.pumpTimes(5);
  // The viewer falls silent: only the host runs.
  fixture.clock.advance(1700);
  for (int i = 0; i < 20; ++i) fixture.host->callThisFunction();
  EXPECT_TRUE(fixture.host->areWeConnected());
  fixture.clock.advance(101);
  for (int i = 0; i < 20; ++i) fixture.host->callThisFunction();
  EXPECT_FALSE(fixture.host->areWeConnected());
  ASSERT_EQ(fixture.hostReports.alerts.size(), 1u);
  EXPECT_EQ(fixture.hostReports.alerts[0].rfind("The remote user has disconnected from you on ", 0), 0u);
}

TEST(ShareHandshake, PortTestIsAnsweredWithARandomString) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  // A plain stream server takes the place of a viewer, so no login logic runs on this side, only
  // the stream opened under the name PortTest.
  streamServer peer(fixture.clock, fixture.viewerReports);
  std::vector<std::vector<uint8_t>> got;
  streamInfo* stream = peer.connectToStreamNoWait("PortTest", "127.0.0.1", fixture.host->listeningPort(), 200, 200);
  ASSERT_NE(stream, nullptr);
  peer.streamAddChannel(stream, 10, [&](streamInfo*, int, const uint8_t* data, int32_t length) {
    // Copies the bytes, so the checks below do not depend on the receive buffer after the callback
    // returns.
    got.emplace_back(data, data + length);
  }, 0);
  // This peer is not one of the fixture's viewers, so the loop drives both ends by hand: a host
  // tick, the pending connection, then the peer's reads. It gives up after 200 rounds.
  for (int round = 0; round < 200 && got.empty(); ++round) {
    fixture.host->callThisFunction();
    if (!stream->connected) peer.checkConnectionProgress(stream);
    peer.poll();
  }
  ASSERT_EQ(got.size(), 1u);
  // The answer is a leading 1, the letters and a closing zero byte. Between 3 and 17 bytes in all
  // leaves 1 to 15 letters, and the loop below skips the first and last byte.
  ASSERT_GE(got[0].size(), 3u);
  EXPECT_EQ(got[0][0], 1);
  EXPECT_EQ(got[0].back(), 0);
  for (size_t i = 1; i + 1 < got[0].size(); ++i) {
    EXPECT_GE(got[0][i], 'A');
    EXPECT_LE(got[0][i], 'Y');
  }
  EXPECT_LE(got[0].size(), 17u);
  EXPECT_FALSE(fixture.host->areWeConnected());  // a port test is no session
}

TEST(ShareHandshake, StopAndStartSharingAgain) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& first = fixture.readyViewer();
  ASSERT_EQ(first.phase(), viewerPhase::ready);
  fixture.host->stopSharing();
  EXPECT_FALSE(fixture.host->areWeListening());
  EXPECT_FALSE(fixture.host->areWeConnected());
  // Stopping removes the server and not just its listener, so a pointer taken from server()
  // earlier must not be used after this.
  EXPECT_EQ(fixture.host->server(), nullptr);
  fixture.pumpUntil([&] { return first.phase() == viewerPhase::ended; });
  EXPECT_EQ(first.phase(), viewerPhase::ended);
  // The same fixture starts again, so anything the first session left behind would meet the second
  // login.
  ASSERT_TRUE(fixture.start());
  viewerSession& second = fixture.connectViewer("bob", "builder");
  EXPECT_TRUE(fixture.pumpUntil([&] { return second.phase() == viewerPhase::ready; }))
      << second.endReason() << " after " << second.freshChallengeReconnects() << " fresh challenges";
}

TEST(ShareHandshake, ReverseConnectionToAWaitingViewer) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.addViewer();
  // Port 0 lets the system choose a free port, which listeningPort then reports. The host dials
  // out, but the login keeps its direction: the viewer still proves itself, here as bob.
  ASSERT_TRUE(viewer.waitForHost(0, "bob", "builder", {}));
  ASSERT_TRUE(fixture.host->connectToViewer("127.0.0.1", viewer.listeningPort()));
  ASSERT_TRUE(fixture.pumpUntil([&] { return viewer.phase() == viewerPhase::ready; })) << viewer.endReason();
  EXPECT_TRUE(fixture.host->areWeConnected());
  EXPECT_FALSE(fixture.host->connectedUserIsAdministrator());
}

TEST(ShareHandshake, UnreachableViewerLeavesNoSession) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  // A port that was free a moment ago: nothing listens there now.
  int port = 0;
  {
    // The probe lives only inside this block. Its destructor closes the listener, and the number
    // it held is all that is kept.
    viewerSession probe(fixture.clock, fixture.viewerReports);
    ASSERT_TRUE(probe.waitForHost(0, "x", "y", {}));
    port = probe.listeningPort();
  }
  // True means only that the attempt has begun. The failure shows later, when commStream goes back
  // to null, and since no viewer was ever connected there is no alert.
  ASSERT_TRUE(fixture.host->connectToViewer("127.0.0.1", port));
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->state().commStream == nullptr; }));
  EXPECT_TRUE(fixture.hostReports.alerts.empty());
  EXPECT_TRUE(fixture.host->areWeListening());
  // An ordinary login afterwards shows that the failed attempt did not leave the host occupied.
  viewerSession& viewer = fixture.connectViewer("alice", "wonderland");
  EXPECT_TRUE(fixture.pumpUntil([&] { return viewer.phase() == viewerPhase::ready; }));
}

}  // namespace
}  // namespace pendrel::testing
