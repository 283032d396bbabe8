/*
 * Checks the login exchange in which a peer answers a challenge with an MD5 digest over the
 * challenge, the user name and the padded password. responseFor plays the answering side, and
 * checkResponseMD5 looks for the user whose own digest matches, giving an index into the list or
 * -1. Because an answer travels as a zero-terminated string, a digest with a zero byte arrives cut
 * short, and many tests here deal with how much of it is enough. The last tests cover the makers
 * of challenge and random-letter strings.
 */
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
  // Sixteen password bytes and a terminator; longer passwords are cut to fit.
  char password16[17];
  sessionPassWord(password, password16);
  uint8_t digest[16];
  passWordResponseDigest(challenge, name, password16, digest);
  // The length is given explicitly, so zero bytes inside the digest are kept. Callers that imitate
  // a peer cut the string themselves.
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
  // Positions in this list are the expected results below. Bob's second flag is set and he is
  // still accepted, so only the first one disables a user.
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
    // Without a match there is no password to compare. With one, all 17 bytes must agree, padding
    // and terminator included, because the result hands back the prepared form and not the user's
    // own text.
    if (r.want >= 0) {
      char want[17];
      sessionPassWord(users[r.want].password, want);
      EXPECT_EQ(std::memcmp(match.passWord, want, 17), 0) << r.name;
    }
  }
}

// A challenge at which user's digest has its first zero byte at index zeroAt (16: none).
std::string challengeWithZeroAt(const userCredentials& user, size_t zeroAt) {
  // Searches by trial, changing only the counter at the end of the challenge. A given byte is zero
  // about once in 256 digests, so an early zero usually takes a few hundred attempts. The loop has
  // no other way out, so zeroAt must be from 0 to 16.
  for (uint32_t counter = 0;; ++counter) {
    const std::string challenge = "Fri Dec 18 15:00:00 2026\n" + std::to_string(counter);
    char password[17];
    sessionPassWord(user.password, password);
    uint8_t digest[16];
    passWordResponseDigest(challenge, user.name, password, digest);
    if (digestTextLength(digest) == zeroAt) return challenge;
  }
}

TEST(Challenge, AResponseProvesAUserOnlyWithFourOrMoreBytesBeforeTheDigestsZero) {
  const userCredentials alice{"alice", "pw", false, false};
  const std::vector<userCredentials> users = {alice};
  for (size_t zeroAt : {0, 1, 2, 3, 4, 5, 9, 16}) {
    const std::string challenge = challengeWithZeroAt(alice, zeroAt);
    const std::string digest = responseFor(challenge, "alice", "pw");
    // What a peer sends: the digest as a string, cut at its first zero byte.
    const std::string sent = digest.substr(0, zeroAt);
    EXPECT_EQ(checkResponseMD5(sent, challenge, users).index, zeroAt >= 4 ? 0 : -1) << "zero at " << zeroAt;
    // The same rule asked from the issuing side, before any answer exists: it needs only the
    // challenge and the user.
    EXPECT_EQ(userProvable(challenge, alice), zeroAt >= 4) << zeroAt;
    // Any shorter prefix, and the empty answer, never proves anyone.
    for (size_t shorter = 0; shorter < sent.size(); ++shorter)
      EXPECT_EQ(checkResponseMD5(sent.substr(0, shorter), challenge, users).index, -1) << zeroAt << "/" << shorter;
    // Nor the travelling part with a wrong byte at its end.
    if (sent.size() >= 4) {
      std::string wrong = sent;
      // Picks a replacement that surely differs from the current byte, and is not zero, so the
      // length stays the same and only the content is wrong.
      wrong.back() = static_cast<char>(wrong.back() == 'x' ? 'y' : 'x');
      EXPECT_EQ(checkResponseMD5(wrong, challenge, users).index, -1) << zeroAt;
    }
    // Nor more than the digest holds.
    EXPECT_EQ(checkResponseMD5(digest + "x", challenge, users).index, -1) << zeroAt;
  }
}

TEST(Challenge, UsersWithoutANameOrAPasswordAreNeverProven) {
  const std::string challenge = "Fri Dec 18 15:00:00 2026\n777";
  struct row {
    const char* what;
    userCredentials user;
  } rows[] = {
      {"empty name, empty password", {"", "", false, false}},
      {"empty name", {"", "pw", false, false}},
      {"empty password", {"alice", "", false, false}},
      {"password cut at an inner zero", {"alice", std::string_view("\0pw", 3), false, false}},
  };
  for (const row& r : rows) {
    const std::vector<userCredentials> users = {r.user};
    // The answer is computed correctly for these very credentials, so a refusal comes from the
    // user entry and not from a wrong digest.
    const std::string response = responseFor(challenge, std::string(r.user.name), std::string(r.user.password));
    // When there is no zero byte, find gives npos and substr keeps the whole digest.
    const std::string sent = response.substr(0, response.find('\0'));
    EXPECT_EQ(checkResponseMD5(sent, challenge, users).index, -1) << r.what;
  }
}

TEST(Challenge, TheViewersOwnChallengeLetsTheHostsProofTravelWhole) {
  const userCredentials self{"alice", "pw", false, false};
  manualTickClock clock(0);
  // Tries 100 different ticks. About one digest in sixteen contains a zero byte, so plain
  // time-and-tick challenges would be expected to fail here several times; uniqueChallenge has to
  // avoid those for the given user.
  for (uint32_t tick = 0; tick < 300; tick += 3) {
    clock.set(tick);
    char issued[64];
    uniqueChallenge(issued, sizeof issued, clock, self);
    // The time text fills the first 24 characters, so the separator is at index 24.
    EXPECT_EQ(issued[24], '\n');
    const std::string whole = responseFor(issued, "alice", "pw");
    EXPECT_EQ(whole.find('\0'), std::string::npos) << issued;
    EXPECT_EQ(checkResponseMD5(whole, issued, std::vector<userCredentials>{self}).index, 0);
  }
}

TEST(Challenge, UniqueStringIsTimeTextThenTick) {
  char buffer[64];
  uniqueString(buffer, sizeof buffer, 4242);
  const std::string text = buffer;
  // 24 characters of time, the newline and the four digits of the tick; the tick text therefore
  // starts at index 25.
  ASSERT_EQ(text.size(), 24u + 1 + 4);
  EXPECT_EQ(text.substr(25), "4242");
}

TEST(Challenge, SmallAtoZLettersAndLengths) {
  smallAtoZMaker maker;
  std::set<size_t> lengths;
  std::set<std::string> seen;
  for (uint32_t tick = 0; tick < 400; ++tick) {
    char buffer[20];
    // Fills the buffer with a letter so that the zero at index 16 can only have been written by
    // the call.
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
  // Only 15 lengths are possible, so more than ten shows real variation. Some repeated strings are
  // tolerated: over 350 of the 400 must differ.
  EXPECT_GT(lengths.size(), 10u);
  EXPECT_GT(seen.size(), 350u);
  // The two words alternate: the same tick gives different strings on consecutive calls.
  char first[20], second[20];
  // Both calls must go to the same maker, because the alternation is state kept between calls.
  maker.uniqueStringSmallAtoZ(first, 7);
  maker.uniqueStringSmallAtoZ(second, 7);
  EXPECT_STRNE(first, second);
}

}  // namespace
}  // namespace pendrel
