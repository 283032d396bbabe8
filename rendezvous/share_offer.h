#pragma once
// What the rendezvous client needs of the desktop share to offer a session to a friend, and
// the one-time credentials that guard such a session.
//
// The one-time user exists only in memory: the share checks a viewer against it instead of
// the user's own share users while an offer runs, so the preference file (and the minute's
// autosave of the users) never sees it, and the user's own users, passwords and port are
// what the share uses again once the offer ends or fails.

#include <cstdint>
#include <string>

namespace pendrel {

inline constexpr int32_t oneTimeLetterCount = 15;

struct oneTimeCredentials {
  std::string user;
  std::string password;
};

// oneTimeLetterCount letters 'A' to 'Y' from the system's cryptographic random source;
// empty when the source fails (the caller then offers nothing).
std::string oneTimeLetters();

class shareControl {
 public:
  virtual ~shareControl() = default;
  // Ends any session and listens on port with only the one-time user; false when the port
  // could not be opened.
  virtual bool offerShare(int port, const oneTimeCredentials& credentials) = 0;
  // Connects out to a waiting viewer (completes on later ticks); false when nothing started.
  virtual bool connectToViewer(const std::string& address, int port) = 0;
  // A connection out to a viewer is still on its way.
  virtual bool connectingToViewer() const = 0;
  // A viewer's stream is connected to the share.
  virtual bool sessionConnected() const = 0;
  // The user's own users and port again, sharing as it was before the offer.
  virtual void restoreShare() = 0;
};

}  // namespace pendrel
