/*
 * Rereads the log from the top every 20 ms or so and returns the number after the announced
 * prefix.
 */
#include "tests/support/service_port.h"

#include <unistd.h>

#include <fstream>

namespace pendrel::testsupport {

int waitForServicePort(const std::string& log, int timeoutMs) {
  const std::string start = "corvane-server listening on 127.0.0.1:";
  constexpr int pauseMs = 20;
  for (int waited = 0; waited <= timeoutMs; waited += pauseMs) {
    // A fresh open each round copes with a log that does not exist yet.
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(start, 0) == 0) return std::atoi(line.c_str() + start.size());
    ::usleep(pauseMs * 1000);
  }
  return 0;
}

}  // namespace pendrel::testsupport
