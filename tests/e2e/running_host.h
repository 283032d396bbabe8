#pragma once
// A real host for end-to-end checks and benchmarks: a private X server (optionally with a
// window manager), a preferences folder prepared with pendrel-prefs (autoshare on, one user,
// a free port), and the pendrel program itself started on that display.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

namespace pendrel::e2e {

struct hostOptions {
  int width = 1280;
  int height = 800;
  bool windowManager = true;
  // The X server offers DAMAGE, and so the host its change hints.
  bool damage = true;
  std::string user = "tester";
  std::string password = "e2e-Secret-7";
  // Off: the host starts without sharing, and start() does not wait for the listener.
  bool autoShare = true;
  // More preferences, set with pendrel-prefs after the users, before the host starts: name, value.
  std::vector<std::pair<std::string, std::string>> preferences;
  // More users (name, password), not administrators, after the first.
  std::vector<std::pair<std::string, std::string>> moreUsers;
  // A program and its arguments that start pendrel (for example prlimit with a limit).
  std::vector<std::string> launcher;
  // False: start() returns once pendrel runs, without waiting for it to listen.
  bool waitListening = true;
  // Called with the preferences folder once it is prepared, before pendrel starts; false
  // stops the start.
  std::function<bool(const std::string& folder)> afterPreferences;
  // More environment entries ("NAME=value") for pendrel only, such as a sound server's.
  std::vector<std::string> extraEnvironment;
};

class runningHost {
 public:
  ~runningHost();
  // Starts everything and waits (bounded) until the host listens. hostProgram is the path
  // of pendrel.
  bool start(const std::string& hostProgram, const hostOptions& options);
  void stop();

  testsupport::xvfbServer& xServer() { return xServer_; }
  const hostOptions& options() const { return options_; }
  int port() const { return port_; }
  pid_t hostPid() const { return host_.pid(); }
  bool hostRunning() { return host_.running(); }
  // Ends pendrel alone (SIGTERM, then SIGKILL after graceMs); its exit status or -1.
  int stopHost(int graceMs = 5000) { return host_.stop(graceMs); }
  // Waits for pendrel to end by itself; its exit status or -1.
  int waitHostExit(int timeoutMs) { return host_.waitForExit(timeoutMs); }
  // A folder for this run's files, removed by stop().
  const std::string& folder() const { return folder_; }
  // The preferences folder pendrel reads (PendrelPrefs.txt lies in it).
  std::string preferencesFolder() const { return folder_ + "/config/pendrel"; }
  // Environment for programs that should run on the host's display and preferences.
  std::vector<std::string> environment() const;
  // Everything the host has written to its output so far.
  std::string hostOutput() const;
  // The alert lines the host has shown so far, oldest first.
  std::vector<std::string> alertLines() const;

 private:
  bool preparePreferences();

  hostOptions options_;
  testsupport::xvfbServer xServer_;
  testsupport::childProcess host_;
  std::string folder_;
  int port_ = 0;
};

}  // namespace pendrel::e2e
