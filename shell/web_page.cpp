#include "shell/web_page.h"

#include <spawn.h>
#include <sys/wait.h>


extern char** environ;

namespace pendrel {

std::optional<std::string> webAddress(const std::string& text) {
  for (unsigned char c : text) {
    if (c <= ' ' || c == 127) return std::nullopt;
  }
  std::string address;
  if (text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0) {
    address = text;
  } else {
    // A colon before the path must start a port; any other scheme ("file:", "javascript:")
    // is refused rather than prefixed.
    const size_t colon = text.find(':');
    const size_t slash = text.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
      const size_t portEnd = slash == std::string::npos ? text.size() : slash;
      const std::string port = text.substr(colon + 1, portEnd - colon - 1);
      if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    }
    address = "http://" + text;
  }
  const size_t hostStart = address.find("//") + 2;
  if (hostStart >= address.size() || address[hostStart] == '/' || address[hostStart] == ':') return std::nullopt;
  return address;
}

bool webLauncher::launchWebPage(const std::string& text) {
  reap();
  const std::optional<std::string> address = webAddress(text);
  if (!address) return false;
  std::string program = "xdg-open";
  std::string argument = *address;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = -1;
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  children_.push_back(child);
  return true;
}

void webLauncher::reap() {
  std::erase_if(children_, [](pid_t child) { return waitpid(child, nullptr, WNOHANG) != 0; });
}

}  // namespace pendrel
