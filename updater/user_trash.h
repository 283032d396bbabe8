#pragma once
// The user's Trash, as freedesktop.org desktops keep it: $XDG_DATA_HOME/Trash with the item
// under files/ and a .trashinfo under info/ saying where it came from and when, so the file
// manager can put it back.

#include <ctime>
#include <filesystem>
#include <string>

namespace pendrel {

struct trashResult {
  bool ok = false;
  std::string error;
  std::filesystem::path trashed;  // where the item went
};

// Moves item into trashFolder (created when missing, mode 0700) under its own name or, when
// that is taken, the name with a number added. Across file systems the item is copied and
// then removed.
trashResult moveToTrash(const std::filesystem::path& item, const std::filesystem::path& trashFolder,
                        std::time_t when = std::time(nullptr));

// The Trash of the user whose data folder is dataHome ($XDG_DATA_HOME).
std::filesystem::path userTrashFolder(const std::filesystem::path& dataHome);

// A path as a .trashinfo writes it: every byte outside the unreserved set and '/' as %XX.
std::string trashInfoPath(const std::string& path);

}  // namespace pendrel
