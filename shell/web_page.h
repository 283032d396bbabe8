#pragma once
// Opening a web page in the user's browser: xdg-open started with an argument vector (never
// through a shell), for http and https addresses only.

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pendrel {

// The address to open for `text`: "http://" + text, or text itself when it already starts with
// "http://" or "https://". Nothing for any other scheme, for control characters or spaces, and
// for an empty host.
std::optional<std::string> webAddress(const std::string& text);

// Starts the browser with xdg-open, whose own complaints stay out of the program's output.
// A page that cannot be opened (a refused address, no xdg-open, or an xdg-open that found no
// browser) is told once, through the failure handler.
class webLauncher {
 public:
  using failureHandler = std::function<void(const std::string& text)>;
  void onFailure(failureHandler handler) { failed_ = std::move(handler); }

  // False when the address was refused or xdg-open could not start (both told at once).
  bool launchWebPage(const std::string& text);
  // Collects launchers that have ended; one that failed is told.
  void reap();

 private:
  struct launch {
    pid_t child;
    std::string address;
  };
  void tell(const std::string& text);

  std::vector<launch> children_;
  failureHandler failed_;
};

std::string webPageFailureText(const std::string& address, const std::string& why);

}  // namespace pendrel
