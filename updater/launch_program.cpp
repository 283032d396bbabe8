/*
 * Starts a program with posix_spawn, its path as the sole argument, under this process's
 * environment, without waiting for it.
 */
#include "updater/launch_program.h"

#include <spawn.h>

#include <string>

extern char** environ;

namespace pendrel {

bool launchProgram(const std::filesystem::path& program) {
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t child = -1;
  return posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ) == 0;
}

}  // namespace pendrel
