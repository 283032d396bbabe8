/*
 * Makes challenge texts and checks the answers to them. Both sides of that work go through
 * userDigest, which normalises the password and hashes it after the challenge and name, so they
 * agree byte for byte. digestTextLength then tells how much of the digest counts: uniqueChallenge
 * retries until all 16 bytes do, while checkResponseMD5 accepts 4 or more.
 */
#include "session/challenge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/reporting.h"
#include "security/md5.h"

namespace pendrel {

namespace {

// A challenge is remade until it suits the one password; each try fails with a chance of
// about one in sixteen, so this bound is never reached in practice.
constexpr uint32_t challengeTries = 4096;

void md5Text(MD5_CTX& context, std::string_view text) {
  MD5Update(&context, text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

void sessionPassWord(std::string_view password, char out[sessionPasswordLength + 1]) {
  std::memset(out, 0, sessionPasswordLength + 1);
  const size_t kept = std::min<size_t>(password.size(), sessionPasswordLength);
  std::memcpy(out, password.data(), kept);
  // A password with an inner zero byte counts only up to it, as a text field would.
  const size_t end = std::strlen(out);
  // The digest takes all 16 bytes, so whatever follows an inner zero is cleared: "ab", a zero and
  // "cd" must hash the same as "ab".
  std::memset(out + end, 0, sessionPasswordLength + 1 - end);
}

void passWordResponseDigest(std::string_view challenge, std::string_view userName,
                            const char password16[sessionPasswordLength], uint8_t digest[16]) {
  MD5_CTX context;
  MD5Init(&context);
  md5Text(context, challenge);
  md5Text(context, userName);
  MD5Update(&context, password16, sessionPasswordLength);
  MD5Final(&context);
  std::memcpy(digest, context.digest, 16);
}

void uniqueString(char* buffer, size_t capacity, uint32_t tick) {
  uniqueString(buffer, capacity, tick, std::time(nullptr));
}

void uniqueString(char* buffer, size_t capacity, uint32_t tick, std::time_t at) {
  std::snprintf(buffer, capacity, "%s\n%u", timeText(at).c_str(), tick);
}

size_t digestTextLength(const uint8_t digest[16]) {
  const void* zero = std::memchr(digest, 0, 16);
  return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - digest) : 16;
}

bool digestProvable(const uint8_t digest[16]) { return digestTextLength(digest) >= provenDigestBytes; }

namespace {

// Also leaves the padded password in the caller's buffer, from which checkResponseMD5 copies it on
// a match.
void userDigest(std::string_view challenge, const userCredentials& user, char password[sessionPasswordLength + 1],
                uint8_t digest[16]) {
  sessionPassWord(user.password, password);
  passWordResponseDigest(challenge, user.name, password, digest);
}

// A user without a name or password never proves: such entries are what a damaged or
// hand-edited table leaves behind.
bool hasCredentials(const userCredentials& user) {
  // A password that starts with a zero byte would be padded to an empty one, so it counts as
  // missing.
  return !user.name.empty() && !user.password.empty() && user.password.front() != 0;
}

}  // namespace

bool userProvable(std::string_view challenge, const userCredentials& user) {
  char password[sessionPasswordLength + 1];
  uint8_t digest[16];
  userDigest(challenge, user, password, digest);
  return digestProvable(digest);
}

void uniqueChallenge(char* buffer, size_t capacity, const tickClock& clock, const userCredentials& self) {
  const uint32_t tick = clock.tickCount();
  for (uint32_t attempt = 0; attempt < challengeTries; ++attempt) {
    // The clock is read once and attempt is added, so each try gets a different number even within
    // one tick. If every try fails, the last text stays in buffer.
    uniqueString(buffer, capacity, tick + attempt);
    char password[sessionPasswordLength + 1];
    uint8_t digest[16];
    userDigest(buffer, self, password, digest);
    if (digestTextLength(digest) == 16) return;
  }
}

responseMatch checkResponseMD5(std::string_view response, std::string_view challenge,
                               std::span<const userCredentials> users) {
  responseMatch match;
  if (response.size() < provenDigestBytes || response.size() > 16) return match;
  for (size_t index = 0; index < users.size(); ++index) {
    const userCredentials& user = users[index];
    if (!hasCredentials(user)) continue;
    char password[sessionPasswordLength + 1];
    uint8_t digest[16];
    userDigest(challenge, user, password, digest);
    const size_t travels = digestTextLength(digest);
    // The length must match exactly, so a correct but shortened prefix is refused. A digest with
    // its first zero at index 2 travels as 2 bytes and can never equal a response of 4 or more.
    if (travels != response.size() || std::memcmp(digest, response.data(), travels) != 0) continue;
    if (user.disabled) {
      // Keeps the first disabled match and searches on, since a later enabled user may still
      // match; index takes precedence when both are set.
      if (match.disabledIndex < 0) match.disabledIndex = static_cast<int>(index);
      continue;
    }
    match.index = static_cast<int>(index);
    std::memcpy(match.passWord, password, sizeof match.passWord);
    return match;
  }
  return match;
}

void smallAtoZMaker::uniqueStringSmallAtoZ(char* buffer, uint32_t tick) {
  static constexpr const char* words[2] = {"VARROW", "PENDRL"};
  // Flipped before use, so the first call takes words[0].
  flipFlop_ = !flipFlop_;
  char text[64];
  std::snprintf(text, sizeof text, "%u%s\n", tick, timeText().c_str());
  MD5_CTX context;
  MD5Init(&context);
  md5Text(context, text);
  md5Text(context, words[flipFlop_ ? 0 : 1]);
  MD5Final(&context);
  for (int i = 0; i < 16; ++i) buffer[i] = static_cast<char>('A' + context.digest[i] % 25);
  buffer[16] = 0;
  // The last letter sets the cut: 'A' is 65 and leaves 1 letter, 'Y' is 89 and leaves 9. 'P' is
  // 80, whose remainder 0 would empty the text, so 5 is used.
  const int length = buffer[15] % 16;
  buffer[length == 0 ? 5 : length] = 0;
}

}  // namespace pendrel
