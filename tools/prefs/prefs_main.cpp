// pendrel-prefs: see prefs_tool.h.

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/prefs/prefs_tool.h"

namespace {

// One line from standard input; on a terminal it asks for it and does not echo it.
bool readPasswordLine(std::string* password) {
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::cerr << "Password: " << std::flush;
  }
  const bool read = static_cast<bool>(std::getline(std::cin, *password));
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
  }
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return pendrel::runPrefsTool(args, readPasswordLine, std::cout, std::cerr);
}
