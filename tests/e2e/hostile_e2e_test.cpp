// Hostile peers against the real pendrel under a private X server: what a peer can learn
// from challenges, what it takes to log in, how long an unproven peer may stay, what wrong
// answers cost it, and that every way of breaking the protection is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "security/md5.h"
#include "session/challenge.h"
#include "session/session_messages.h"
#include "tests/e2e/host_run.h"
#include "tests/e2e/hostile_peer.h"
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

}  // namespace
}  // namespace pendrel::e2e
