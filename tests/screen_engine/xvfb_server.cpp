/*
 * Runs an Xvfb child process on behalf of its owner: start() spawns the server and reads the
 * display number it reports through a pipe, while stop() and the destructor end the process. A
 * second start() ends the running server first, and every failed start leaves pid_ at -1, so a
 * later stop() does nothing.
 */
#include "tests/screen_engine/xvfb_server.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>

extern char** environ;

namespace pendrel {

xvfbServer::~xvfbServer() { stop(); }

bool xvfbServer::start(int width, int height, int depth, const std::vector<std::string>& extra) {
  stop();
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                   std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
                                   "-nolisten", "tcp"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not change until the spawn is done.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy closed, a server that dies early gives end of file below instead of using up
  // the whole wait.
  close(fds[1]);
  if (spawned != 0) {
    pid_ = -1;
    close(fds[0]);
    return false;
  }

  // The server writes its display number and a line feed once it accepts connections.
  std::string number;
  // At most 100 polls of 100 ms, so about 10 seconds.
  for (int waited = 0; waited < 100 && number.find('\n') == std::string::npos; ++waited) {
    pollfd readable{fds[0], POLLIN, 0};
    if (poll(&readable, 1, 100) <= 0) continue;
    char buffer[16];
    ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    stop();
    return false;
  }
  displayName_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

void xvfbServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Reaps the child, so no zombie is left behind.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  displayName_.clear();
}

}  // namespace pendrel
