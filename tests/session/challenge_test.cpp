#include "session/challenge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "security/md5.h"

namespace pendrel {
namespace {

std::string responseFor(const std::string& challenge, const std::string& name, const std::string& password) {
  char password16[17];
  sessionPassWord(password, password16);
  uint8_t digest[16];
  passWordResponseDigest(challenge, name, password16, digest);
  return std::string(reinterpret_cast<const char*>(digest), 16);
}

TEST(Challenge, DigestCoversChallengeNameAndPaddedPassword) {
  // Built independently: the 16 password bytes are zero-padded, not terminated early.
  std::string input = std::string("chal") + "alice" + std::string("pw") + std::string(14, '\0');
  uint8_t want[16];
  md5Digest(input.data(), static_cast<uint32_t>(input.size()), want);
  EXPECT_EQ(responseFor("chal", "alice", "pw"), std::string(reinterpret_cast<char*>(want), 16));
}

TEST(Challenge, CheckResponseMatchesOnlyTheRightEnabledUser) {
  const std::string challenge = "Fri Dec 18 15:00:00 2026\n12345";
  const std::vector<userCredentials> users = {
      {"carol", "secret", true, true},    // disabled
      {"alice", "secret", false, false},
      {"bob", "secret", false, true},
      {"long", "0123456789abcdefXYZ", false, false},
  };
  struct row {
    const char* name;
    std::string response;
    int want;
  } rows[] = {
      {"disabled user's correct response", responseFor(challenge, "carol", "secret"), -1},
      {"same password, other name", responseFor(challenge, "bob", "secret"), 2},
      {"first of the names", responseFor(challenge, "alice", "secret"), 1},
      {"wrong password", responseFor(challenge, "alice", "secreT"), -1},
      {"long password by its first 16", responseFor(challenge, "long", "0123456789abcdef"), 3},
      {"long password in full", responseFor(challenge, "long", "0123456789abcdefQQQ"), 3},
      {"empty response", "", -1},
      {"short response", responseFor(challenge, "alice", "secret").substr(0, 15), -1},
  };
  for (const row& r : rows) {
    // A digest with a zero byte cannot travel whole; skip that case rather than test it wrongly.
    if (r.response.find('\0') != std::string::npos) continue;
    const responseMatch match = checkResponseMD5(r.response, challenge, users);
    EXPECT_EQ(match.index, r.want) << r.name;
    if (r.want >= 0) {
      char want[17];
      sessionPassWord(users[r.want].password, want);
      EXPECT_EQ(std::memcmp(match.passWord, want, 17), 0) << r.name;
    }
  }
}

// Finds a tick at which user's digest begins with a zero byte.
uint32_t tickWithLeadingZero(const userCredentials& user, std::string& challenge) {
  char buffer[64];
  for (uint32_t tick = 0;; ++tick) {
    uniqueString(buffer, sizeof buffer, tick);
    char password[17];
    sessionPassWord(user.password, password);
    uint8_t digest[16];
    passWordResponseDigest(buffer, user.name, password, digest);
    if (digest[0] == 0) {
      challenge = buffer;
      return tick;
    }
  }
}

TEST(Challenge, EmptyResponseNeverPassesAndSuchChallengesAreNotIssued) {
  const std::vector<userCredentials> users = {{"alice", "pw", false, false}, {"bob", "other", false, false}};
  std::string challenge;
  const uint32_t tick = tickWithLeadingZero(users[0], challenge);
  // The string comparison peers make would accept "" here; the check does not.
  EXPECT_EQ(checkResponseMD5("", challenge, users).index, -1);

  manualTickClock clock(tick);
  char issued[64];
  uniqueChallenge(issued, sizeof issued, clock, users);
  EXPECT_NE(challenge, issued);
  for (const userCredentials& user : users) EXPECT_FALSE(digestHasZeroByte(issued, user));
  // Same form: the time text, a newline and a tick count.
  EXPECT_EQ(std::strlen(issued) > 25, true);
  EXPECT_EQ(issued[24], '\n');
  const std::string whole = responseFor(issued, "alice", "pw");
  EXPECT_EQ(checkResponseMD5(whole, issued, users).index, 0);

  // A disabled user does not constrain the challenge.
  const std::vector<userCredentials> disabled = {{"alice", "pw", true, false}};
  uniqueChallenge(issued, sizeof issued, clock, disabled);
  EXPECT_EQ(std::string(issued).substr(25), std::to_string(tick));
}

TEST(Challenge, UniqueStringIsTimeTextThenTick) {
  char buffer[64];
  uniqueString(buffer, sizeof buffer, 4242);
  const std::string text = buffer;
  ASSERT_EQ(text.size(), 24u + 1 + 4);
  EXPECT_EQ(text.substr(25), "4242");
}

TEST(Challenge, SmallAtoZLettersAndLengths) {
  smallAtoZMaker maker;
  std::set<size_t> lengths;
  std::set<std::string> seen;
  for (uint32_t tick = 0; tick < 400; ++tick) {
    char buffer[20];
    std::memset(buffer, 'Q', sizeof buffer);
    maker.uniqueStringSmallAtoZ(buffer, tick);
    EXPECT_EQ(buffer[16], 0);
    const std::string text = buffer;
    ASSERT_GE(text.size(), 1u);
    ASSERT_LE(text.size(), 15u);
    for (char c : text) {
      EXPECT_GE(c, 'A');
      EXPECT_LE(c, 'Y');
    }
    lengths.insert(text.size());
    seen.insert(text);
  }
  EXPECT_GT(lengths.size(), 10u);
  EXPECT_GT(seen.size(), 350u);
  // The two words alternate: the same tick gives different strings on consecutive calls.
  char first[20], second[20];
  maker.uniqueStringSmallAtoZ(first, 7);
  maker.uniqueStringSmallAtoZ(second, 7);
  EXPECT_STRNE(first, second);
}

}  // namespace
}  // namespace pendrel
