#include "channels/shared_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/folders.h"

namespace pendrel {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

sharedFolder::~sharedFolder() { close(); }

void sharedFolder::close() {
  if (currentFd_ != rootFd_) closeFd(currentFd_);
  currentFd_ = -1;
  closeFd(rootFd_);
  folders_.clear();
}

bool sharedFolder::open(const std::filesystem::path& folder, std::string& error) {
  close();
  const folderResult made = makeFolder(folder, std::filesystem::perms::owner_all);
  if (!made.ok()) {
    error = made.error;
    return false;
  }
  rootFd_ = ::open(folder.c_str(), folderFlags);
  struct stat status {};
  if (rootFd_ < 0 || fstat(rootFd_, &status) != 0) {
    error = folder.string() + ": " + std::strerror(errno);
    closeFd(rootFd_);
    return false;
  }
  path_ = folder;
  const long limit = fpathconf(rootFd_, _PC_NAME_MAX);
  nameMax_ = limit > 0 && limit < fileNameCapacity ? static_cast<size_t>(limit) : fileNameCapacity - 1;
  folders_.push_back({0, "", status.st_dev, status.st_ino});
  currentFd_ = rootFd_;
  currentID_ = uploadDirectoryID;
  return true;
}

int32_t sharedFolder::parentOf(int32_t folderID) const {
  if (folderID <= uploadDirectoryID || folderID > static_cast<int32_t>(folders_.size())) return 0;
  return folders_[folderID - 1].parent;
}

int sharedFolder::openFolder(int32_t folderID) const {
  if (rootFd_ < 0 || folderID < uploadDirectoryID || folderID > static_cast<int32_t>(folders_.size())) return -1;
  // The names from "Shared" down to the folder; a parent is always recorded before its
  // children, so the walk up ends.
  std::vector<const folderRecord*> chain;
  for (int32_t id = folderID; id > uploadDirectoryID; id = folders_[id - 1].parent) chain.push_back(&folders_[id - 1]);
  int fd = fcntl(rootFd_, F_DUPFD_CLOEXEC, 0);
  for (auto step = chain.rbegin(); fd >= 0 && step != chain.rend(); ++step) {
    const int next = openat(fd, (*step)->name.c_str(), folderFlags);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return -1;
  struct stat status {};
  const folderRecord& wanted = folders_[folderID - 1];
  if (fstat(fd, &status) != 0 || status.st_dev != wanted.device || status.st_ino != wanted.inode) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int32_t sharedFolder::identifierFor(int32_t parent, const char* name, dev_t device, ino_t inode) {
  for (size_t index = 1; index < folders_.size(); ++index) {
    folderRecord& record = folders_[index];
    if (record.parent == parent && record.name == name) {
      record.device = device;
      record.inode = inode;
      return static_cast<int32_t>(index + 1);
    }
  }
  if (folders_.size() >= folderIdentifierLimit) return 0;
  folders_.push_back({parent, name, device, inode});
  return static_cast<int32_t>(folders_.size());
}

// When the identifiers run out, only the folders from "Shared" down to the one being listed
// keep theirs (renumbered in that order); listings made before then are out of date anyway.
void sharedFolder::keepOnlyChainOf(int32_t folderID) {
  std::vector<folderRecord> chain;
  for (int32_t id = folderID; id > uploadDirectoryID; id = folders_[id - 1].parent) chain.push_back(folders_[id - 1]);
  folders_.resize(1);
  int32_t parent = uploadDirectoryID;
  for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
    step->parent = parent;
    folders_.push_back(*step);
    parent = static_cast<int32_t>(folders_.size());
  }
}

bool sharedFolder::listFolder(int32_t folderID, directoryListing& store) {
  int fd = openFolder(folderID);
  if (fd < 0) return false;
  if (static_cast<int32_t>(folders_.size()) > int32_t{folderIdentifierLimit} - int32_t{listingCapacity}) {
    keepOnlyChainOf(folderID);
    folderID = static_cast<int32_t>(folders_.size());  // the chain's last record
  }
  const int listed = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR* folder = listed >= 0 ? fdopendir(listed) : nullptr;
  if (!folder) {
    if (listed >= 0) ::close(listed);
    ::close(fd);
    return false;
  }
  // The copy shares its position with the folder's descriptor, which an earlier listing
  // left at the end.
  rewinddir(folder);
  if (currentFd_ != rootFd_) closeFd(currentFd_);
  currentFd_ = fd;
  currentID_ = folderID;
  store.totalInList = 0;
  while (store.totalInList < listingCapacity) {
    errno = 0;
    const dirent* entry = readdir(folder);
    if (!entry) break;  // the end of the folder, or an error: the listing ends there
    if (entry->d_name[0] == '.') continue;
    const size_t length = std::strlen(entry->d_name);
    struct stat status {};
    if (length >= fileNameCapacity || fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    listingEntry& slot = store.entries[store.totalInList];
    if (S_ISDIR(status.st_mode)) {
      slot.relatedID = identifierFor(folderID, entry->d_name, status.st_dev, status.st_ino);
      slot.size = 0;
      if (slot.relatedID == 0) continue;
    } else if (S_ISREG(status.st_mode)) {
      slot.relatedID = 0;
      slot.size = static_cast<uint64_t>(status.st_size);
    } else {
      continue;  // links, devices, pipes and sockets are not offered
    }
    std::memcpy(slot.name, entry->d_name, length + 1);
    ++store.totalInList;
  }
  closedir(folder);
  return true;
}

int sharedFolder::openForReading(const char* name, uint64_t& size, int& error) {
  if (currentFd_ < 0) {
    error = EBADF;
    return -1;
  }
  // Non-blocking, so that a pipe put in place of the file cannot hold the open.
  const int fd = openat(currentFd_, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
  }
  size = static_cast<uint64_t>(status.st_size);
  return fd;
}

bool sharedFolder::exists(const char* name) const {
  struct stat status {};
  return rootFd_ >= 0 && fstatat(rootFd_, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

int sharedFolder::createUploadFile(std::string& temporaryName, int& error) {
  if (rootFd_ < 0) {
    error = EBADF;
    return -1;
  }
  // A hidden name, so listings leave the unfinished file out.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryName = ".pendrel-upload-" + std::to_string(getpid()) + "-" + std::to_string(++uploadCounter_);
    const int fd = openat(rootFd_, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  error = errno;
  temporaryName.clear();
  return -1;
}

bool sharedFolder::placeUpload(const std::string& temporaryName, const char* name, int& error) {
  // A rename replaces a file, or a link itself, of that name; it never writes through a link.
  if (renameat(rootFd_, temporaryName.c_str(), rootFd_, name) == 0) return true;
  error = errno;
  unlinkat(rootFd_, temporaryName.c_str(), 0);
  return false;
}

bool sharedFolder::removeUpload(const std::string& temporaryName, int& error) {
  if (unlinkat(rootFd_, temporaryName.c_str(), 0) == 0) return true;
  error = errno;
  return false;
}

}  // namespace pendrel
