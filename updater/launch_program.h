#pragma once
// Starts a program by its path with an argument vector, never through a shell.

#include <filesystem>

namespace pendrel {

// True when the program started; it runs on after this process ends.
bool launchProgram(const std::filesystem::path& program);

}  // namespace pendrel
