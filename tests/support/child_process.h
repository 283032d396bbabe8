#pragma once
// A program started by a test: spawned with an argument vector (no shell), extra environment
// entries for the child only, ended by its own pid when the object goes away.

#include <sys/types.h>

#include <string>
#include <vector>

namespace pendrel::testsupport {

class childProcess {
 public:
  childProcess() = default;
  ~childProcess();
  childProcess(const childProcess&) = delete;
  childProcess& operator=(const childProcess&) = delete;

  // Starts program (searched on PATH) with args; environment is this process's plus extra
  // ("NAME=value" entries override). stdout/stderr go to logFile when given.
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& extraEnvironment = {}, const std::string& logFile = "");
  bool running();
  // Sends SIGTERM, waits up to graceMs, then SIGKILL. Returns the exit status (or -1).
  int stop(int graceMs = 3000);
  // Waits up to timeoutMs for the child to end by itself; returns its exit status or -1.
  int waitForExit(int timeoutMs);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace pendrel::testsupport
