/*
 * Checks an address, hands it to xdg-open as a child process and reports failures through one
 * handler. A failed start is told at once; a child that ends badly is told by a later reap, so
 * reap must be called regularly for the user to hear of it.
 */
#include "shell/web_page.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>


extern char** environ;

namespace pendrel {

std::optional<std::string> webAddress(const std::string& text) {
  // Unsigned, so that UTF-8 bytes from 128 up are not taken for negative values and refused as
  // control characters.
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
    // "localhost:8080/a" has its colon at 9 and slash at 14, so the port is "8080" and passes.
    // "file:/a" yields an empty port and is refused, while the colon in "host/a:b" lies in the
    // path and is ignored.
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

std::string webPageFailureText(const std::string& address, const std::string& why) {
  return "The web page " + address + " could not be opened: " + why + ".";
}

void webLauncher::tell(const std::string& text) {
  if (failed_) failed_(text);
}

bool webLauncher::launchWebPage(const std::string& text) {
  // Collects earlier launches first, so ended children do not pile up as zombies between calls.
  reap();
  const std::optional<std::string> address = webAddress(text);
  if (!address) {
    tell(webPageFailureText("\"" + text + "\"", "it is not an http or https address"));
    return false;
  }
  std::string program = "xdg-open";
  std::string argument = *address;
  char* argv[] = {program.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  // posix_spawnp returns the error number itself, with 0 for success, so errno is not consulted.
  const int started = posix_spawnp(&child, "xdg-open", &quiet, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (started != 0) {
    tell(webPageFailureText(*address, "xdg-open could not be started (is xdg-utils installed?)"));
    return false;
  }
  children_.push_back({child, *address});
  return true;
}

void webLauncher::reap() {
  std::erase_if(children_, [this](const launch& launched) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, which keeps its entry. The
    // failure handler is called during this walk over children_, so it must not call launchWebPage
    // or reap.
    if (waitpid(launched.child, &status, WNOHANG) == 0) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      tell(webPageFailureText(launched.address, "no web browser answered (xdg-open failed)"));
    return true;
  });
}

}  // namespace pendrel
