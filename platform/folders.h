#pragma once
// The folders the program keeps its files in, after the XDG base-directory rules:
//   preferences  $XDG_CONFIG_HOME/pendrel        (default ~/.config/pendrel)
//   upload       $XDG_DATA_HOME/pendrel/Shared   (default ~/.local/share/pendrel/Shared)
//   application  the directory of the running executable
// The folders the program writes to are created when missing, mode 0700: they hold the
// enciphered users and passwords and the files a viewer sends.

#include <filesystem>
#include <string>

namespace pendrel {

// The environment the folders are derived from; tests build one by hand.
struct folderEnvironment {
  std::string configHome;  // XDG_CONFIG_HOME; ignored unless an absolute path
  std::string dataHome;    // XDG_DATA_HOME; ignored unless an absolute path
  std::string home;        // HOME, or the password database's home directory
};

folderEnvironment currentFolderEnvironment();

struct folderResult {
  std::filesystem::path path;  // empty on failure
  std::string error;           // why, on failure
  bool ok() const { return !path.empty(); }
};

folderResult preferencesFolder(const folderEnvironment& environment);
folderResult uploadFolder(const folderEnvironment& environment);
folderResult applicationFolder();
// The file name of the running program in the application folder.
std::string runningProgramName();
// The user's Trash, $XDG_DATA_HOME/Trash (not created here).
folderResult trashFolder(const folderEnvironment& environment);

// Creates folder (and missing parents) when it does not exist; a folder made here gets mode.
// Fails when the path exists but is not a directory.
folderResult makeFolder(const std::filesystem::path& folder, std::filesystem::perms mode);

}  // namespace pendrel
