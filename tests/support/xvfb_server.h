#pragma once
// A private X server for one test: Xvfb on a display number it picks itself (-displayfd),
// optionally with a window manager, ended by pid when the object goes away. Tests pass
// environment() to the programs they start and display() to XOpenDisplay.

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace pendrel::testsupport {

struct xvfbOptions {
  int width = 1280;
  int height = 800;
  int depth = 24;
  bool withMitShm = true;
  bool withWindowManager = false;
  std::vector<std::string> extraArguments;
};

class xvfbServer {
 public:
  xvfbServer() = default;
  ~xvfbServer();
  xvfbServer(const xvfbServer&) = delete;
  xvfbServer& operator=(const xvfbServer&) = delete;

  // Starts the server and waits (bounded) until it accepts connections.
  bool start(const xvfbOptions& options = {});
  void stop();
  const std::string& display() const { return display_; }
  // "DISPLAY=:N" plus entries that keep desktop helpers quiet; for childProcess::start.
  std::vector<std::string> environment() const;

 private:
  bool startWindowManager();

  childProcess server_;
  childProcess windowManager_;
  std::string display_;
};

}  // namespace pendrel::testsupport
