#pragma once
// The dialog that asks where to connect and as whom. The password field is masked, its text
// is cleared from the widget as soon as it has been read, and it is never written anywhere.

#include <string>

namespace pendrel {

struct connectionRequest {
  std::string host = "localhost";
  int port = 7000;
  std::string user;
  std::string password;
};

// How the window's title names the host: "192.0.2.7:7000", "[::1]:7000".
std::string hostTitle(const connectionRequest& request);

// Shows the dialog with request's fields filled in (the password field stays empty) and a
// line of explanation (empty for none, e.g. why the last attempt failed). True when the
// user chose Connect; request then holds the answers. False on Cancel or a closed dialog.
bool askForConnection(connectionRequest& request, const std::string& explanation);

// Overwrites a secret's characters before its memory is given back.
void wipeSecret(std::string& secret);

}  // namespace pendrel
