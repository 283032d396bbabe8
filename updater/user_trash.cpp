/*
 * Moves a file or folder into a Trash folder together with the record that tells where it came
 * from. moveToTrash builds the record's text first, claims a free name by creating the record
 * exclusively, and only then moves the item under that name. If the move fails the record is
 * removed again, so that it doesn't describe an item that never arrived.
 */
#include "updater/user_trash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <system_error>

namespace pendrel {

namespace fs = std::filesystem;

fs::path userTrashFolder(const fs::path& dataHome) { return dataHome / "Trash"; }

std::string trashInfoPath(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string encoded;
  // The unsigned type keeps bytes above 127 from turning negative, which isalnum doesn't allow and
  // which would spoil the table index. A space, 0x20, becomes '%', hex[2], hex[0]: "%20".
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return encoded;
}

namespace {

// Creates info/<name>.trashinfo exclusively, so two items never claim one name.
bool claimInfoFile(const fs::path& info, const std::string& contents) {
  const int descriptor = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  const bool written = ::write(descriptor, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
  ::close(descriptor);
  // A partly written record is removed, which frees the name again.
  if (!written) ::unlink(info.c_str());
  return written;
}

std::string deletionDate(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool moveItem(const fs::path& from, const fs::path& to, std::string& why) {
  std::error_code error;
  fs::rename(from, to, error);
  if (!error) return true;
  // Only a move between file systems goes on to copying; any other error, such as a denied
  // permission, ends here.
  if (error != std::errc::cross_device_link) {
    why = error.message();
    return false;
  }
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  // The original is removed only after the whole copy succeeded.
  if (!error) fs::remove_all(from, error);
  if (error) why = error.message();
  return !error;
}

}  // namespace

trashResult moveToTrash(const fs::path& item, const fs::path& trashFolder, std::time_t when) {
  std::error_code error;
  const fs::path absolute = fs::absolute(item, error);
  // symlink_status looks at a link itself, so a link whose target is gone still counts as an item.
  if (error || !fs::exists(fs::symlink_status(absolute, error))) return {false, "no such item: " + item.string(), {}};
  const fs::path files = trashFolder / "files";
  const fs::path info = trashFolder / "info";
  for (const fs::path& folder : {trashFolder, files, info}) {
    // create_directories returns true only when it made the folder, so an existing one keeps its
    // permissions.
    if (fs::create_directories(folder, error)) fs::permissions(folder, fs::perms::owner_all, error);
    if (error) return {false, "cannot make " + folder.string() + ": " + error.message(), {}};
  }
  const std::string contents =
      "[Trash Info]\nPath=" + trashInfoPath(absolute.string()) + "\nDeletionDate=" + deletionDate(when) + "\n";
  const std::string name = absolute.filename().string();
  for (int attempt = 1; attempt < 1000; ++attempt) {
    // For "notes.txt" the names tried are "notes.txt", "notes.txt.2" and so on up to
    // "notes.txt.999".
    const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
    const fs::path infoFile = info / (candidate + ".trashinfo");
    if (fs::exists(files / candidate, error) || !claimInfoFile(infoFile, contents)) continue;
    std::string why;
    if (!moveItem(absolute, files / candidate, why)) {
      fs::remove(infoFile, error);
      return {false, why, {}};
    }
    return {true, "", files / candidate};
  }
  return {false, "no free name in the Trash for " + name, {}};
}

}  // namespace pendrel
