#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pendrel {

instanceLock::~instanceLock() { release(); }

void instanceLock::release() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

instanceLock::outcome instanceLock::acquire(const std::filesystem::path& folder, const char* fileName) {
  const std::filesystem::path file = folder / fileName;
  // Close-on-exec: a program started from here (a web browser) must not hold the lock on.
  const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) {
    why_ = file.string() + ": " + std::strerror(errno);
    return outcome::failed;
  }
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    char text[32] = {};
    const ssize_t got = ::pread(descriptor, text, sizeof text - 1, 0);
    ::close(descriptor);
    if (error != EWOULDBLOCK) {
      why_ = file.string() + ": " + std::strerror(error);
      return outcome::failed;
    }
    holder_ = got > 0 ? static_cast<pid_t>(std::strtol(text, nullptr, 10)) : 0;
    return outcome::heldElsewhere;
  }
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
  // The lock holds even when the id cannot be written; only the next one's message lacks it.
  [[maybe_unused]] const bool written =
      ::ftruncate(descriptor, 0) == 0 && ::pwrite(descriptor, text, size_t(length), 0) == length;
  descriptor_ = descriptor;
  return outcome::acquired;
}

}  // namespace pendrel
