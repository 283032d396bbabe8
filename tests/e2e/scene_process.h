#pragma once
// pendrel-scene run by a test or benchmark: started on a display with a FIFO for its commands
// and a log file for its answers, which carry the moment the X server held the new pixels.

#include <string>

#include "tests/support/child_process.h"

namespace pendrel::e2e {

struct sceneAnswer {
  bool ok = false;
  long long doneNanoseconds = 0;  // CLOCK_MONOTONIC
  int x = 0, y = 0, width = 0, height = 0;
};

class sceneProcess {
 public:
  ~sceneProcess();
  // Starts the program (its path) on the display; waits (bounded) for its first picture.
  bool start(const std::string& program, const std::vector<std::string>& environment, const std::string& folder);
  // Sends "full N" or "patch N" and waits for the answer.
  sceneAnswer command(const std::string& line, int timeoutMs = 10000);
  void stop();

 private:
  std::string nextAnswer(int timeoutMs);

  testsupport::childProcess process_;
  std::string fifoPath_;
  std::string logPath_;
  int commandFd_ = -1;
  size_t readOffset_ = 0;
};

}  // namespace pendrel::e2e
