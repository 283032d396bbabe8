#pragma once
// One running program per folder: a lock file held with flock for the life of the process.
// The kernel drops the lock when the process ends, however it ends, so a crash leaves no
// stale lock behind; the file keeps the holder's process id for the message of the next one.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace pendrel {

class instanceLock {
 public:
  instanceLock() = default;
  ~instanceLock();
  instanceLock(const instanceLock&) = delete;
  instanceLock& operator=(const instanceLock&) = delete;

  enum class outcome { acquired, heldElsewhere, failed };
  // Takes the lock on folder/fileName without waiting. heldElsewhere: another process holds
  // it (holder() names it when it wrote its id); failed: the file could not be opened (why()).
  outcome acquire(const std::filesystem::path& folder, const char* fileName);
  // Lets the next program have the folder while this one finishes quitting (an update
  // handing over to its new version).
  void release();
  pid_t holder() const { return holder_; }
  const std::string& why() const { return why_; }

 private:
  int descriptor_ = -1;
  pid_t holder_ = 0;
  std::string why_;
};

inline constexpr const char* instanceLockFileName = "pendrel.lock";

}  // namespace pendrel
