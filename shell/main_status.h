#pragma once
// The status line of the "Share Desktop" window: whether a viewer is connected (the first
// line, in the words the window has always used) and, below it, whether and where this
// computer shares and who is connected from where.

#include <string>

namespace pendrel {

struct sharingStatus {
  bool listening = false;
  std::string address;  // where viewers connect: this computer's address or the listen address
  int port = 0;
  bool connected = false;
  std::string user;           // the logged-in user; empty while the viewer has not proven one
  std::string viewerAddress;  // where the viewer connected from
};

std::string mainStatusText(const sharingStatus& status);

}  // namespace pendrel
