#include "session/challenge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/reporting.h"
#include "security/md5.h"

namespace pendrel {

namespace {

// A challenge is remade until it suits every enabled user; each try has a chance of about
// one in sixteen per user to fail, so this bound is never reached in practice.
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
  std::snprintf(buffer, capacity, "%s\n%u", timeText().c_str(), tick);
}

bool digestHasZeroByte(std::string_view challenge, const userCredentials& user) {
  char password[sessionPasswordLength + 1];
  sessionPassWord(user.password, password);
  uint8_t digest[16];
  passWordResponseDigest(challenge, user.name, password, digest);
  return std::memchr(digest, 0, 16) != nullptr;
}

void uniqueChallenge(char* buffer, size_t capacity, const tickClock& clock,
                     std::span<const userCredentials> users) {
  const uint32_t tick = clock.tickCount();
  for (uint32_t attempt = 0; attempt < challengeTries; ++attempt) {
    uniqueString(buffer, capacity, tick + attempt);
    bool suits = true;
    for (const userCredentials& user : users)
      if (!user.disabled && digestHasZeroByte(buffer, user)) {
        suits = false;
        break;
      }
    if (suits) return;
  }
}

responseMatch checkResponseMD5(std::string_view response, std::string_view challenge,
                               std::span<const userCredentials> users) {
  responseMatch match;
  if (response.size() != 16) return match;
  for (size_t index = 0; index < users.size(); ++index) {
    const userCredentials& user = users[index];
    if (user.disabled) continue;
    sessionPassWord(user.password, match.passWord);
    uint8_t digest[16];
    passWordResponseDigest(challenge, user.name, match.passWord, digest);
    if (std::memcmp(digest, response.data(), 16) == 0) {
      match.index = static_cast<int>(index);
      return match;
    }
  }
  std::memset(match.passWord, 0, sizeof match.passWord);
  return match;
}

void smallAtoZMaker::uniqueStringSmallAtoZ(char* buffer, uint32_t tick) {
  static constexpr const char* words[2] = {"VARROW", "PENDRL"};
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
  const int length = buffer[15] % 16;
  buffer[length == 0 ? 5 : length] = 0;
}

}  // namespace pendrel
