#include "rendezvous/login_digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "rendezvous/rendezvous_messages.h"
#include "security/md5.h"

namespace pendrel {
namespace {

// The digest computed the long way: MD5 over challenge, name and the zero-filled block.
void referenceDigest(const std::string& challenge, const std::string& name, const std::string& password,
                     uint8_t out[16]) {
  std::string input = challenge + name;
  std::string block = password.substr(0, 16);
  block.resize(16, '\0');
  input += block;
  md5Digest(input.data(), static_cast<uint32_t>(input.size()), out);
}

// A challenge whose digest for (name, password) has its first zero byte at index `at`.
std::string challengeWithZeroAt(const char* name, const char* password, int at) {
  for (int i = 0; i < 2000000; ++i) {
    char challenge[32];
    std::snprintf(challenge, sizeof challenge, "c%d", i);
    uint8_t digest[16];
    rendezvousDigest(challenge, name, password, digest);
    const void* zero = std::memchr(digest, 0, 16);
    if (zero && static_cast<const uint8_t*>(zero) - digest == at) return challenge;
  }
  return {};
}

TEST(LoginDigest, IsMd5OverChallengeNameAndSixteenBytePasswordBlock) {
  struct row {
    const char* password;
  } rows[] = {{""}, {"short"}, {"exactly16chars!!"}, {"a password much longer than sixteen"}};
  for (const row& r : rows) {
    uint8_t got[16], want[16];
    rendezvousDigest("challenge text", "alice", r.password, got);
    referenceDigest("challenge text", "alice", r.password, want);
    EXPECT_EQ(0, std::memcmp(got, want, 16)) << r.password;
  }
}

TEST(LoginDigest, PasswordsOverSixteenCharactersLogInWithTheirFirstSixteen) {
  const char* longPassword = "0123456789abcdefXYZ-and-more";
  uint8_t digest[16];
  rendezvousDigest("ch", "alice", longPassword, digest);
  char text[17];
  rendezvousDigestText(digest, text);
  EXPECT_EQ(1, checkResponseMD5G("alice", "0123456789abcdef", text, "ch"));
  EXPECT_EQ(1, checkResponseMD5G("alice", "0123456789abcdefOTHER", text, "ch"));
  EXPECT_EQ(0, checkResponseMD5G("alice", "0123456789abcde", text, "ch"));
  EXPECT_EQ(0, checkResponseMD5G("bob", longPassword, text, "ch"));
}

TEST(LoginDigest, DigestWithZeroByteTravelsCutAtTheZero) {
  const std::string challenge = challengeWithZeroAt("alice", "secret", 9);
  ASSERT_FALSE(challenge.empty());
  EXPECT_TRUE(digestHoldsZeroByte(challenge.c_str(), "alice", "secret"));
  uint8_t digest[16];
  rendezvousDigest(challenge.c_str(), "alice", "secret", digest);

  // Packed both ways, the string field holds the nine bytes before the zero.
  uint8_t out[rendezvousLargestMessage];
  const int32_t length = packServicePassWordResponse(out, sizeof out, digest);
  ASSERT_EQ(1 + 9 + 1, length);
  byteReader reader(out, length);
  ASSERT_EQ(loginResponseType, readRendezvousType(reader));
  char text[rendezvousStringCapacity];
  ASSERT_TRUE(readServicePassWordResponse(reader, text));
  EXPECT_EQ(9u, std::strlen(text));
  EXPECT_EQ(0, std::memcmp(text, digest, 9));
  // The comparison is of the same string form: the cut text matches, anything after does not count.
  EXPECT_EQ(1, checkResponseMD5G("alice", "secret", text, challenge.c_str()));
  EXPECT_EQ(answerVerdict::right, judgeAnswer(text, challenge.c_str(), "alice", "secret"));
  EXPECT_EQ(answerVerdict::wrong, judgeAnswer(text, challenge.c_str(), "alice", "Secret"));
}

TEST(LoginDigest, AnswersTooShortToTrustAreAskedAgainWhateverThePassword) {
  // A digest starting with a zero byte makes the empty text the right answer under a plain
  // string comparison; the judge neither accepts nor refuses it, for the right password as
  // for a wrong one, so a guesser learns nothing from the outcome.
  const std::string challenge = challengeWithZeroAt("alice", "secret", 0);
  ASSERT_FALSE(challenge.empty());
  EXPECT_EQ(1, checkResponseMD5G("alice", "secret", "", challenge.c_str()));
  EXPECT_EQ(answerVerdict::askAgain, judgeAnswer("", challenge.c_str(), "alice", "secret"));
  EXPECT_EQ(answerVerdict::askAgain, judgeAnswer("", challenge.c_str(), "alice", "wrong"));
  EXPECT_EQ(answerVerdict::askAgain, judgeAnswer("1234567", "other", "alice", "secret"));
  EXPECT_EQ(answerVerdict::wrong, judgeAnswer("12345678", "other", "alice", "secret"));
}

TEST(LoginDigest, PasswordBlockIsZeroFilled) {
  char block[17];
  rendezvousPassWordBlock("abc", block);
  EXPECT_STREQ("abc", block);
  for (int i = 3; i < 17; ++i) EXPECT_EQ(0, block[i]);
  rendezvousPassWordBlock("0123456789abcdefghij", block);
  EXPECT_EQ(std::string("0123456789abcdef"), std::string(block));
}

}  // namespace
}  // namespace pendrel
