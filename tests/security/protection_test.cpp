/*
 * Checks how a password text becomes a fixed-size stream key, and how a set of failure flags
 * becomes a list of messages. The message order comes from protectionFailureOrder and not from the
 * order in which flags were set.
 */
#include "security/protection.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pendrel {
namespace {

TEST(protection, keysAreCutToSixteenAndZeroFilled) {
  struct {
    const char* text;
    const char* expected;  // 16 bytes
  } const cases[] = {
      {"ravel", "ravel\0\0\0\0\0\0\0\0\0\0\0"},
      {"exactly16chars!!", "exactly16chars!!"},
      {"a password longer than sixteen", "a password longe"},
      {"", "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
      {nullptr, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
  };
  for (const auto& c : cases) {
    char key[17];
    // Filling all 17 bytes with 'x' first shows that the call itself writes the padding and the
    // final zero.
    std::memset(key, 'x', sizeof key);
    fillStreamKey(key, c.text);
    // Compares by length, since a string comparison would stop at the first padding zero.
    EXPECT_EQ(0, std::memcmp(key, c.expected, 16)) << (c.text ? c.text : "null");
    EXPECT_EQ(key[16], '\0');
  }
  EXPECT_STREQ(initialStreamKey(), "ravel");
}

TEST(protection, failureTextsComeInTheOrderOfExamination) {
  protectionFailureFlags flags;
  EXPECT_FALSE(flags.any());
  EXPECT_TRUE(protectionFailureTexts(flags).empty());
  // Set in a different order from the expected texts, so the result must be sorted by the
  // examination order.
  flags.decryptFailed = 1;
  flags.missingDigest = 1;
  flags.frameTooLong = 1;
  EXPECT_TRUE(flags.any());
  const auto found = protectionFailureTexts(flags);
  // Copying into strings makes the comparison look at the characters, not at pointers.
  const std::vector<std::string> texts(found.begin(), found.end());
  const std::vector<std::string> expected = {
      "An packet has arrived without verification!  This could mean a potential hacker attack.  You are "
      "being disconnected now.",
      "There has been a network message larger than requested!",
      "There has been a cryptographic decoding failure!",
  };
  EXPECT_EQ(texts, expected);

  protectionFailureFlags every;
  for (protectionFailure failure : protectionFailureOrder) every.flag(failure) = 1;
  const auto all = protectionFailureTexts(every);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_STREQ(all[1],
               "An packet has arrived without encryption!  This could mean a potential hacker attack.  You are "
               "being disconnected now.");
  EXPECT_STREQ(all[2], "There has been an MD5 checksum failure!");
  EXPECT_STREQ(all[4], "There has been a cryptographic encoding failure!");
  // The flags were set through flag(), so this shows that it reaches the named fields.
  EXPECT_EQ(every.missingEncryption + every.digestMismatch + every.encryptFailed, 3);
}

}  // namespace
}  // namespace pendrel
