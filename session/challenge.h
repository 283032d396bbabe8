#pragma once
// The password challenge of a desktop session and the random strings made beside it.
//
// A response is MD5 over the challenge text, the user name and the 16-byte zero-padded
// password. Peers send it as a string, so it ends at the digest's first zero byte. A
// response compared that way would let an empty string pass for any user whose digest
// starts with a zero byte; so the host only issues challenges for which no enabled user's
// digest holds a zero byte, and compares all 16 bytes.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/ticks.h"

namespace pendrel {

enum : int32_t { sessionPasswordLength = 16 };

// One account as the check sees it.
struct userCredentials {
  std::string_view name;
  std::string_view password;
  bool disabled = false;
  bool administrator = false;
};

// The password as the session uses it: at most 16 characters, zero-padded, terminated.
void sessionPassWord(std::string_view password, char out[sessionPasswordLength + 1]);

// MD5 over challenge, user name and the 16 bytes of password16.
void passWordResponseDigest(std::string_view challenge, std::string_view userName,
                            const char password16[sessionPasswordLength], uint8_t digest[16]);

// asctime of the local time (24 characters and a newline) followed by the decimal value of
// tick. capacity must be at least 48.
void uniqueString(char* buffer, size_t capacity, uint32_t tick);

// A challenge whose digest holds no zero byte for any enabled user. When the current tick
// gives a bad one, the following tick values are tried, so the text keeps its form.
void uniqueChallenge(char* buffer, size_t capacity, const tickClock& clock,
                     std::span<const userCredentials> users);

// True when the digest of (challenge, name, password) holds a zero byte.
bool digestHasZeroByte(std::string_view challenge, const userCredentials& user);

struct responseMatch {
  int index = -1;  // the matched user in table order, -1: none
  char passWord[sessionPasswordLength + 1] = {};
};

// Looks for the first enabled user whose digest equals the received response in all 16
// bytes (a response cut short by a zero byte never matches).
responseMatch checkResponseMD5(std::string_view response, std::string_view challenge,
                               std::span<const userCredentials> users);

// Capital letters 'A' to 'Y', 1 to 15 of them, made from the tick count, the time and one
// of two fixed words taken in turn.
class smallAtoZMaker {
 public:
  // buffer holds at least 17 bytes; the byte after the sixteenth letter is always 0.
  void uniqueStringSmallAtoZ(char* buffer, uint32_t tick);

 private:
  bool flipFlop_ = false;
};

}  // namespace pendrel
