#pragma once
// A private Xvfb for tests and benchmarks. The server picks a free display number itself
// (-displayfd), so several runs can share the machine; it is ended by its own pid.

#include <sys/types.h>

#include <string>
#include <vector>

namespace pendrel {

class xvfbServer {
 public:
  xvfbServer() = default;
  ~xvfbServer();
  xvfbServer(const xvfbServer&) = delete;
  xvfbServer& operator=(const xvfbServer&) = delete;

  // Starts Xvfb with one screen of width x height x depth; extra arguments are passed on (for
  // example "-extension", "MIT-SHM" to switch shared memory off). False when it did not come up
  // within a few seconds.
  bool start(int width, int height, int depth, const std::vector<std::string>& extra = {});
  void stop();
  // ":N", valid after a successful start().
  const std::string& displayName() const { return displayName_; }

 private:
  pid_t pid_ = -1;
  std::string displayName_;
};

}  // namespace pendrel
