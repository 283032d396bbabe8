/*
 * Drives a child program over two files: commands go into a FIFO, and answers come back as lines
 * in the log that takes the child's output. readOffset_ marks how much of that log has been
 * consumed, so each command is paired with the next unread line. start() has to succeed first,
 * since it opens the FIFO and consumes the "ready" line.
 */
#include "tests/e2e/scene_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "tests/e2e/x_probe.h"

namespace pendrel::e2e {

sceneProcess::~sceneProcess() { stop(); }

bool sceneProcess::start(const std::string& program, const std::vector<std::string>& environment,
                         const std::string& folder) {
  fifoPath_ = folder + "/scene-commands";
  logPath_ = folder + "/scene-answers.log";
  unlink(fifoPath_.c_str());
  unlink(logPath_.c_str());
  if (mkfifo(fifoPath_.c_str(), 0600) != 0) return false;
  if (!process_.start(program, {fifoPath_}, environment, logPath_)) return false;
  // The scene opens its end first thing; a non-blocking open fails until it has, so poll.
  for (int waited = 0; waited < 10000 && commandFd_ < 0; waited += 10) {
    // A blocking open would hang if the program ended before opening its side.
    commandFd_ = open(fifoPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (commandFd_ < 0) sleepMs(10);
  }
  if (commandFd_ < 0) return false;
  return nextAnswer(15000).rfind("ready", 0) == 0;
}

std::string sceneProcess::nextAnswer(int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 2) {
    std::ifstream log(logPath_);
    log.seekg(static_cast<std::streamoff>(readOffset_));
    std::string line;
    // A last line without its newline sets eof, so a half-written answer is left unread until a
    // later round finds it whole.
    if (std::getline(log, line) && !log.eof()) {
      readOffset_ += line.size() + 1;
      return line;
    }
    if (!process_.running()) return "";
    usleep(2000);
  }
  return "";
}

sceneAnswer sceneProcess::command(const std::string& line, int timeoutMs) {
  sceneAnswer answer;
  const std::string text = line + "\n";
  if (commandFd_ < 0 || write(commandFd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return answer;
  const std::string reply = nextAnswer(timeoutMs);
  // An empty reply after a timeout, or one with fewer than five numbers, leaves ok false.
  answer.ok = std::sscanf(reply.c_str(), "done %lld %d %d %d %d", &answer.doneNanoseconds, &answer.x, &answer.y,
                          &answer.width, &answer.height) == 5;
  return answer;
}

void sceneProcess::stop() {
  if (commandFd_ >= 0) {
    close(commandFd_);  // the scene ends when its command source closes
    commandFd_ = -1;
  }
  // Three seconds to end by itself, then it is stopped.
  if (process_.pid() > 0 && process_.waitForExit(3000) < 0) process_.stop();
  if (!fifoPath_.empty()) unlink(fifoPath_.c_str());
}

}  // namespace pendrel::e2e
