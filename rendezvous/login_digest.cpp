/*
 * Computes the login answer, an MD5 digest over challenge, login name and padded password, and
 * judges a received one against it. The answer is handled as a C string, so a zero byte in the
 * digest ends it early; judgeAnswer therefore looks at the length before it lets checkResponseMD5G
 * compare.
 */
#include "rendezvous/login_digest.h"

#include <cstring>

#include "security/md5.h"

namespace pendrel {

// The extra byte keeps the block terminated even when the password fills it. Longer passwords are
// cut, and a null one gives all zeros.
void rendezvousPassWordBlock(const char* password, char block[rendezvousPasswordBlockSize + 1]) {
  std::memset(block, 0, rendezvousPasswordBlockSize + 1);
  if (password) std::strncpy(block, password, rendezvousPasswordBlockSize);
}

void rendezvousDigest(const char* challenge, const char* loginName, const char* password,
                      uint8_t digest[16]) {
  char block[rendezvousPasswordBlockSize + 1];
  rendezvousPassWordBlock(password, block);
  MD5_CTX context;
  MD5Init(&context);
  if (challenge) MD5Update(&context, challenge, static_cast<uint32_t>(std::strlen(challenge)));
  if (loginName) MD5Update(&context, loginName, static_cast<uint32_t>(std::strlen(loginName)));
  // The whole block is hashed, padding included, so both ends must pad alike to get the same
  // digest.
  MD5Update(&context, block, rendezvousPasswordBlockSize);
  MD5Final(&context);
  std::memcpy(digest, context.digest, 16);
}

void rendezvousDigestText(const uint8_t digest[16], char text[17]) {
  std::memcpy(text, digest, 16);
  text[16] = 0;
}

// Takes name, password and challenge in another order than rendezvousDigest, and all are plain
// strings, so a mix-up compiles.
int checkResponseMD5G(const char* name, const char* password, const char* received,
                      const char* challenge) {
  uint8_t digest[16];
  rendezvousDigest(challenge, name, password, digest);
  char expected[17];
  rendezvousDigestText(digest, expected);
  return received && std::strcmp(expected, received) == 0 ? 1 : 0;
}

// True means that the text form is shorter than 16 characters: a first zero at index 5 leaves 5.
bool digestHoldsZeroByte(const char* challenge, const char* loginName, const char* password) {
  uint8_t digest[16];
  rendezvousDigest(challenge, loginName, password, digest);
  return std::memchr(digest, 0, 16) != nullptr;
}

answerVerdict judgeAnswer(const char* received, const char* challenge, const char* loginName,
                          const char* password) {
  const size_t length = received ? std::strlen(received) : 0;
  // A null answer has length 0. Short answers are asked for again without a comparison, so they
  // are never judged wrong.
  if (length < static_cast<size_t>(rendezvousShortestTrustedAnswer)) return answerVerdict::askAgain;
  return checkResponseMD5G(loginName, password, received, challenge) ? answerVerdict::right
                                                                     : answerVerdict::wrong;
}

}  // namespace pendrel
