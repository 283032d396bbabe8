/*
 * Runs a program as a direct child of the test process. start() prepares argv and environment,
 * then forks and execs; running() polls without blocking and reaps the child once it has ended,
 * and waitForExit() and stop() are built on it. pid_ drops to -1 on reaping while status_ keeps
 * the raw wait status, so later calls still return it.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <map>

extern char** environ;

namespace pendrel::testsupport {
namespace {

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> entries;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    entries[entry.substr(0, entry.find('='))] = entry;
  }
  // Extras go in after the inherited entries and share the map's name key, so "DISPLAY=" replaces
  // an inherited DISPLAY instead of sitting beside it.
  for (const std::string& entry : extra) entries[entry.substr(0, entry.find('='))] = entry;
  std::vector<std::string> out;
  for (auto& [name, entry] : entries) out.push_back(entry);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  // These point into the strings, which must stay alive and unresized until exec.
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void sleepMs(int ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

}  // namespace

childProcess::~childProcess() { stop(); }

bool childProcess::start(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnvironment, const std::string& logFile) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = mergedEnvironment(extraEnvironment);
  auto argvPointers = pointers(argv);
  auto envPointers = pointers(envp);
  const pid_t parent = getpid();

  // fork + exec rather than posix_spawn: the child must ask to be killed when the test
  // process dies (a crash or a ctest time-out), or its servers outlive the run.
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl; a changed parent pid shows it
    // died before.
    if (getppid() != parent) _exit(127);
    // Its own process group, so a terminal's Ctrl-C aimed at the test does not reach it first.
    setpgid(0, 0);
    if (!logFile.empty()) {
      const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
        close(log);
      }
    }
    // Returns only on failure, so a missing program shows up as exit code 127, not as false from
    // start().
    execvpe(program.c_str(), argvPointers.data(), envPointers.data());
    _exit(127);
  }
  return true;
}

bool childProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    status_ = status;
    // A reaped pid can be reused, so forgetting it keeps stop() from signalling a stranger.
    pid_ = -1;
    return false;
  }
  return true;
}

int childProcess::waitForExit(int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    if (!running()) return status_;
    sleepMs(10);
  }
  return -1;
}

int childProcess::stop(int graceMs) {
  if (!running()) return status_;
  kill(pid_, SIGTERM);
  if (waitForExit(graceMs) != -1 || pid_ <= 0) return status_;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  status_ = status;
  pid_ = -1;
  return status_;
}

}  // namespace pendrel::testsupport
