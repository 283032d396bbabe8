/*
 * Derives folders from a snapshot of the environment and hands each back as a path or an error
 * text, so callers test ok() before going on. baseFolder() picks the XDG base and makeFolder()
 * creates what is missing beneath it; a failure in either is passed up unchanged. The executable's
 * folder and name come from /proc/self/exe instead and need no environment.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace pendrel {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms privateFolder = fs::perms::owner_all;

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string homeFromPasswordDatabase() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // The strings of the entry lie in buffer, so the home directory must be copied into the returned
  // string before this function ends. getpwuid_r also returns 0 for a user without an entry,
  // leaving found null.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return "";
  return found->pw_dir != nullptr ? found->pw_dir : "";
}

folderResult failure(std::string error) { return {fs::path(), std::move(error)}; }

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
folderResult baseFolder(const std::string& variable, const std::string& home, const char* fallback) {
  if (!variable.empty() && fs::path(variable).is_absolute()) return {fs::path(variable), ""};
  // Tested only after the variable, so an absolute XDG path works without a home. Home /home/u
  // with fallback .config gives /home/u/.config.
  if (home.empty() || !fs::path(home).is_absolute()) return failure("no home folder is known");
  return {fs::path(home) / fallback, ""};
}

}  // namespace

folderEnvironment currentFolderEnvironment() {
  folderEnvironment environment{environmentValue("XDG_CONFIG_HOME"), environmentValue("XDG_DATA_HOME"),
                                environmentValue("HOME")};
  if (environment.home.empty()) environment.home = homeFromPasswordDatabase();
  return environment;
}

folderResult makeFolder(const fs::path& folder, fs::perms mode) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return {folder, ""};
  if (fs::exists(folder, error)) return failure(folder.string() + " exists and is not a folder");
  if (folder.has_parent_path() && !fs::is_directory(folder.parent_path(), error)) {
    fs::create_directories(folder.parent_path(), error);
    if (error) return failure("cannot create " + folder.parent_path().string() + ": " + error.message());
  }
  // create_directory also returns false when another process made the folder since the checks
  // above, so a folder that is there by now counts as success.
  if (!fs::create_directory(folder, error) && !fs::is_directory(folder)) {
    return failure("cannot create " + folder.string() + ": " + error.message());
  }
  fs::permissions(folder, mode, fs::perm_options::replace, error);
  if (error) return failure("cannot set the mode of " + folder.string() + ": " + error.message());
  return {folder, ""};
}

folderResult preferencesFolder(const folderEnvironment& environment) {
  const folderResult base = baseFolder(environment.configHome, environment.home, ".config");
  if (!base.ok()) return base;
  return makeFolder(base.path / "pendrel", privateFolder);
}

folderResult uploadFolder(const folderEnvironment& environment) {
  const folderResult base = baseFolder(environment.dataHome, environment.home, ".local/share");
  if (!base.ok()) return base;
  // Made in its own step so that it gets the private mode: makeFolder() gives mode to the last
  // folder alone, and missing parents get the default one.
  const folderResult pendrel = makeFolder(base.path / "pendrel", privateFolder);
  if (!pendrel.ok()) return pendrel;
  return makeFolder(pendrel.path / "Shared", privateFolder);
}

std::string runningProgramName() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).filename().string();
}

folderResult trashFolder(const folderEnvironment& environment) {
  const folderResult base = baseFolder(environment.dataHome, environment.home, ".local/share");
  if (!base.ok()) return base;
  return {base.path / "Trash", ""};
}

folderResult applicationFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return failure("cannot read /proc/self/exe: " + error.message());
  return {program.parent_path(), ""};
}

}  // namespace pendrel
