#pragma once
// The password challenge of a desktop session and the random strings made beside it.
//
// A response is MD5 over the challenge text, the user name and the 16-byte zero-padded
// password. Peers send it as a string, so it ends at the digest's first zero byte. Compared
// as strings, an empty or short answer would pass for any user whose digest starts with a
// zero byte. So a response proves a user only when it equals that user's digest up to the
// digest's first zero byte and that prefix is at least four bytes long (all sixteen when
// there is no zero byte). Challenges themselves never depend on any password: a challenge
// chosen to suit the passwords would tell whoever asks for one something about them.

#include <cstdint>
#include <ctime>
#include <span>
#include <string_view>

#include "platform/ticks.h"

namespace pendrel {

enum : int32_t {
  sessionPasswordLength = 16,
  // The shortest digest prefix that proves a user.
  provenDigestBytes = 4,
};

// One account as the check sees it.
struct userCredentials {
  std::string_view name;
  std::string_view password;
  bool disabled = false;
  bool administrator = false;
  // An account made for one session only (a friend's offer): its name stays out of the
  // preference file.
  bool oneTime = false;
};

// The password as the session uses it: at most 16 characters, zero-padded, terminated.
void sessionPassWord(std::string_view password, char out[sessionPasswordLength + 1]);

// MD5 over challenge, user name and the 16 bytes of password16.
void passWordResponseDigest(std::string_view challenge, std::string_view userName,
                            const char password16[sessionPasswordLength], uint8_t digest[16]);

// asctime of the local time (24 characters and a newline) followed by the decimal value of
// tick. capacity must be at least 48. The second form writes the text of a given moment.
void uniqueString(char* buffer, size_t capacity, uint32_t tick);
void uniqueString(char* buffer, size_t capacity, uint32_t tick, std::time_t at);

// The bytes of a digest that travel in a response: up to its first zero byte, 16 without one.
size_t digestTextLength(const uint8_t digest[16]);
// True when the digest's travelling part is long enough to prove a user.
bool digestProvable(const uint8_t digest[16]);
// The digest of (challenge, user) proves that user: see digestProvable.
bool userProvable(std::string_view challenge, const userCredentials& user);

// A challenge for a party that knows the one password it asks about (the viewer challenging
// the host): the following tick values are tried until that password's digest holds no
// zero byte, so its proof always travels whole and the text keeps its form. Only someone who
// knows the password can learn from the choice. The host's challenges are plain uniqueString.
void uniqueChallenge(char* buffer, size_t capacity, const tickClock& clock, const userCredentials& self);

struct responseMatch {
  int index = -1;          // the matched user in table order, -1: none
  int disabledIndex = -1;  // without a match: a disabled user the response would prove
  char passWord[sessionPasswordLength + 1] = {};
};

// Looks for the first enabled user whose digest the response proves (see above). A user
// with an empty name or an empty password is never proven.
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
