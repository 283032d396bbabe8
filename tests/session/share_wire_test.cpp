// The host against a peer that speaks the session by hand: every message the peer sends is
// written out byte by byte, every message the host sends is compared with the bytes it must
// be, and the peer switches its own protection flags and keys itself. Nothing here goes
// through the message packers or the viewer library, so a misreading shared by both ends
// of those cannot pass.

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "security/md5.h"
#include "tests/session/session_fixture.h"

namespace pendrel::testing {
namespace {

using bytes = std::vector<uint8_t>;

// The 16-byte key the session uses for a password of at most 16 characters.
std::string key16(const std::string& password) {
  std::string key = password.substr(0, 16);
  key.resize(16, '\0');
  return key;
}

// MD5 over challenge, user name and zero-padded password, in wire form: type 3, the digest
// up to its first zero byte, a terminator.
bytes responseFor(const std::string& challenge, const std::string& user, const std::string& password) {
  const std::string input = challenge + user + key16(password);
  uint8_t digest[16];
  md5Digest(input.data(), static_cast<uint32_t>(input.size()), digest);
  bytes message{3};
  for (uint8_t byte : digest) {
    if (byte == 0) break;
    message.push_back(byte);
  }
  message.push_back(0);
  return message;
}

class handPeer {
 public:
  explicit handPeer(sessionFixture& fixture) : fixture_(fixture), server_(fixture.clock, fixture.viewerReports) {}

  bool connect() {
    stream_ = server_.connectToStreamNoWait("communication", "127.0.0.1", fixture_.host->listeningPort(), 200000,
                                            200000);
    if (!stream_) return false;
    server_.streamAddChannel(stream_, 1, [this](streamInfo*, int, const uint8_t* data, int32_t length) {
      start.emplace_back(data, data + length);
      // The host's protection switches take effect before its next frame is checked.
      if (start.back() == bytes{34}) {
        stream_->verifyPacketsIn = inboundVerify;
        stream_->useEncryptionIn = inboundEncrypt;
      }
      if (start.back() == bytes{5, 1}) server_.setPassWordR(stream_, password.c_str());
    }, 0);
    server_.streamAddChannel(stream_, 4, [this](streamInfo*, int, const uint8_t* data, int32_t length) {
      display.emplace_back(data, data + length);
      const uint8_t ack[] = {0, 4};
      server_.sendMessageG(stream_, 1, 2, ack);
    }, 0);
    return true;
  }

  void send(const bytes& message) {
    server_.sendMessageG(stream_, 1, static_cast<int32_t>(message.size()), message.data());
  }
  // The activation, the peer's outbound switch, its employ message, then its new key.
  void activate(bool verifyOut, bool encryptOut) {
    send({34});
    stream_->verifyPacketsOut = verifyOut;
    stream_->useEncryptionOut = encryptOut;
    send({5, 1});
    server_.setPassWordS(stream_, password.c_str());
  }

  void pump() {
    fixture_.host->callThisFunction();
    if (!stream_->connected) server_.checkConnectionProgress(stream_);
    server_.poll();
  }
  bool pumpUntil(size_t startCount) {
    for (int round = 0; round < 400 && start.size() < startCount; ++round) pump();
    return start.size() >= startCount;
  }
  void pumpTimes(int rounds) {
    for (int round = 0; round < rounds; ++round) pump();
  }
  // Reads what the host sent without letting it tick.
  void listen() {
    for (int round = 0; round < 20; ++round) server_.poll();
  }

  std::vector<bytes> start;
  std::vector<bytes> display;
  std::string password;
  bool inboundVerify = false;
  bool inboundEncrypt = false;

 private:
  sessionFixture& fixture_;
  streamServer server_;
  streamInfo* stream_ = nullptr;
};

// The host's status and its own proof leave on the tick that reads the viewer's proof and
// challenge, in whichever order those came.
TEST(ShareWire, StatusAndProofLeaveOnTheTickThatReadsThem) {
  for (const bool challengeFirst : {false, true}) {
    SCOPED_TRACE(challengeFirst ? "challenge first" : "response first");
    sessionFixture fixture;
    ASSERT_TRUE(fixture.start());
    handPeer peer(fixture);
    peer.password = "wonderland";
    ASSERT_TRUE(peer.connect());
    ASSERT_TRUE(peer.pumpUntil(1));
    const std::string challenge(peer.start[0].begin() + 1, peer.start[0].end() - 1);
    const bytes own{2, 'q', 'u', 'e', 's', 't', 0};
    if (challengeFirst) peer.send(own);
    peer.send(responseFor(challenge, "alice", "wonderland"));
    if (!challengeFirst) peer.send(own);
    fixture.host->callThisFunction();
    peer.listen();
    ASSERT_EQ(peer.start.size(), 3u);
    EXPECT_EQ(peer.start[1], (bytes{4, 1}));
    EXPECT_EQ(peer.start[2], responseFor("quest", "alice", "wonderland"));
  }
}

TEST(ShareWire, WholeSessionByteForByte) {
  sessionFixture fixture;
  // The host wants its own packets verified and the peer's enciphered; the peer asks for
  // nothing, so only those two directions are protected.
  fixture.setHostWishes({true, false, false, true});
  ASSERT_TRUE(fixture.start());
  fixture.host->setPauseDisplay(true);
  fixture.host->setPlaySoundFromRemote(true);
  fixture.host->setRemoteCameraDepth(16);
  handPeer peer(fixture);
  peer.password = "wonderland";
  peer.inboundVerify = true;
  ASSERT_TRUE(peer.connect());

  // The challenge: asctime text and the tick count, as a string.
  ASSERT_TRUE(peer.pumpUntil(1));
  const bytes& challenge = peer.start[0];
  ASSERT_GE(challenge.size(), 3u);
  EXPECT_EQ(challenge.front(), 2);
  EXPECT_EQ(challenge.back(), 0);
  const std::string text(challenge.begin() + 1, challenge.end() - 1);
  EXPECT_TRUE(std::regex_match(text, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] "
                                                "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n[0-9]+")))
      << text;

  peer.send(responseFor(text, "alice", "wonderland"));
  ASSERT_TRUE(peer.pumpUntil(2));
  EXPECT_EQ(peer.start[1], (bytes{4, 1}));

  // The peer's own challenge is answered with the matched user's digest.
  peer.send({2, 'q', 'u', 'e', 's', 't', 0});
  ASSERT_TRUE(peer.pumpUntil(3));
  EXPECT_EQ(peer.start[2], responseFor("quest", "alice", "wonderland"));

  peer.send({4, 1});
  ASSERT_TRUE(peer.pumpUntil(4));
  EXPECT_EQ(peer.start[3], (bytes{6, 1, 0, 0, 1, 1}));

  peer.send({6, 0, 0, 0, 0, 1});
  ASSERT_TRUE(peer.pumpUntil(6));
  EXPECT_EQ(peer.start[4], (bytes{34}));
  EXPECT_EQ(peer.start[5], (bytes{5, 1}));

  peer.activate(false, true);
  ASSERT_TRUE(peer.pumpUntil(15));
  const std::vector<bytes> announcement(peer.start.begin() + 6, peer.start.begin() + 15);
  const std::vector<bytes> want = {
      {38, 1}, {43, 1}, {7, 0, 96, 0, 64, 'M', 'A', 'C', 'X', 0}, {29, 1}, {30, 1}, {32, 0}, {33, 16},
      {46, 1}, {47, 1}};
  EXPECT_EQ(announcement, want);

  const streamInfo* hostStream = fixture.host->state().commStream;
  ASSERT_NE(hostStream, nullptr);
  EXPECT_EQ(hostStream->verifyPacketsOut, 1);
  EXPECT_EQ(hostStream->useEncryptionOut, 0);
  EXPECT_EQ(hostStream->verifyPacketsIn, 0);
  EXPECT_EQ(hostStream->useEncryptionIn, 1);
  EXPECT_EQ(std::string(hostStream->passwordS, 16), key16("wonderland"));
  EXPECT_EQ(std::string(hostStream->passwordR, 16), key16("wonderland"));

  // Ready: 40 by 30 at 16 bits, three tiles outstanding, a "WINDOWS" viewer, 41-row sections.
  peer.send({8, 0, 40, 0, 30, 0, 16, 0, 3, 'W', 'I', 'N', 'D', 'O', 'W', 'S', 0, 1});
  for (int round = 0; round < 400 && !fixture.host->state().viewingReady; ++round) peer.pump();
  ASSERT_TRUE(fixture.host->state().viewingReady);
  EXPECT_EQ(fixture.host->state().shareWidth, 40);
  EXPECT_EQ(fixture.host->state().shareHeight, 30);
  EXPECT_EQ(fixture.host->state().connectedMachineType, 2);
  EXPECT_EQ(fixture.host->engine().sendingDepth(), 16);
  EXPECT_EQ(fixture.host->engine().sectionHeight(), 41);
  EXPECT_EQ(hostStream->outstandingAllowed[4], 3);

  // Pacing requests, a change of protection that is ignored, a message without its flag.
  peer.send({16, 1});
  peer.pumpTimes(3);
  EXPECT_EQ(hostStream->outstandingAllowed[4], 2);
  peer.send({16, 0});
  peer.send({15, 0, 0});
  peer.send({1, 'h', 'i', 0});
  peer.pumpTimes(3);
  EXPECT_EQ(hostStream->outstandingAllowed[4], 0);
  EXPECT_EQ(hostStream->useEncryptionIn, 1);
  EXPECT_EQ(fixture.hostReports.modals, std::vector<std::string>{"hi"});

  // A zoom restarts the picture with the ten-byte reset on the display channel.
  peer.display.clear();
  peer.send({14, 2});
  peer.pumpTimes(5);
  EXPECT_EQ(fixture.host->engine().scale(), 2);
  ASSERT_FALSE(peer.display.empty());
  EXPECT_EQ(peer.display.front(), bytes(10, 0));

  // A pause request is echoed with the value it carried and sets the host's box.
  for (uint8_t paused : {2, 0}) {
    SCOPED_TRACE(paused);
    const size_t before = peer.start.size();
    peer.send({29, paused});
    ASSERT_TRUE(peer.pumpUntil(before + 1));
    EXPECT_EQ(peer.start[before], (bytes{29, paused}));
    EXPECT_EQ(fixture.host->pauseDisplayChecked(), paused != 0);
  }
  // Unpaused, the screen flows.
  peer.display.clear();
  fixture.display.fillRect(0, 0, 8, 8, 0xFF8000);
  for (int round = 0; round < 400 && peer.display.empty(); ++round) peer.pump();
  EXPECT_FALSE(peer.display.empty());

  peer.send({17});
  for (int round = 0; round < 100 && fixture.host->areWeConnected(); ++round) peer.pump();
  EXPECT_FALSE(fixture.host->areWeConnected());
  ASSERT_EQ(fixture.hostReports.alerts.size(), 1u);
  EXPECT_EQ(fixture.hostReports.alerts[0].rfind("The remote user has disconnected from you on ", 0), 0u);
}

}  // namespace
}  // namespace pendrel::testing
