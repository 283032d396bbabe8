#pragma once
// Opening a web page in the user's browser: xdg-open started with an argument vector (never
// through a shell), for http and https addresses only.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pendrel {

// The address to open for `text`: "http://" + text, or text itself when it already starts with
// "http://" or "https://". Nothing for any other scheme, for control characters or spaces, and
// for an empty host.
std::optional<std::string> webAddress(const std::string& text);

class webLauncher {
 public:
  // Starts the browser; false when the address was refused or xdg-open could not start.
  bool launchWebPage(const std::string& text);
  // Collects browsers' launchers that have ended.
  void reap();

 private:
  std::vector<pid_t> children_;
};

}  // namespace pendrel
