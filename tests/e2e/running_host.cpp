/*
 * Builds a private desktop for one run: a temporary folder, an X server, a free port, preferences
 * written by calling the prefs tool in-process, and last the host program. start() keeps that
 * order because the preferences hold the port, and the host's environment names both the display
 * and the folder. When a step fails, start() returns false and leaves what it has built to stop(),
 * which the destructor also calls. hostOutput() and alertLines() read the log file in that folder,
 * so they give nothing once stop() has removed it.
 */
#include "tests/e2e/running_host.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/host_run.h"
#include "tools/prefs/prefs_tool.h"

namespace pendrel::e2e {
namespace {

// The callback answers the tool's password question in place of a person at a terminal. What the
// tool prints is dropped, so a failure shows only as false.
bool runPrefs(const std::vector<std::string>& args, const std::string& password = "") {
  std::ostringstream out, err;
  const int status = runPrefsTool(
      args,
      [&](std::string* typed) {
        *typed = password;
        return true;
      },
      out, err);
  return status == 0;
}

}  // namespace

runningHost::~runningHost() { stop(); }

std::vector<std::string> runningHost::environment() const {
  std::vector<std::string> entries = xServer_.environment();
  entries.push_back("XDG_CONFIG_HOME=" + folder_ + "/config");
  entries.push_back("XDG_DATA_HOME=" + folder_ + "/data");
  return entries;
}

bool runningHost::preparePreferences() {
  const std::string preferences = folder_ + "/config/pendrel";
  std::filesystem::create_directories(preferences);
  std::filesystem::create_directories(folder_ + "/data");
  const std::vector<std::string> folder{"--folder", preferences};
  // Puts the folder in front of a command: {"set", "autoshare", "1"} becomes --folder, the path,
  // set, autoshare, 1.
  auto with = [&](std::vector<std::string> command) {
    command.insert(command.begin(), folder.begin(), folder.end());
    return command;
  };
  bool prepared = runPrefs(with({"set", "autoshare", options_.autoShare ? "1" : "0"})) &&
                  runPrefs(with({"set", "defaultport", std::to_string(port_)})) &&
                  runPrefs(with({"set", "offerfreeaccount4", "1"})) &&
                  runPrefs(with({"add-user", options_.user, "--admin"}), options_.password);
  // Once prepared is false, && skips the remaining commands.
  for (const auto& [name, password] : options_.moreUsers)
    prepared = prepared && runPrefs(with({"add-user", name}), password);
  for (const auto& [name, value] : options_.preferences)
    prepared = prepared && runPrefs(with({"set", "--", name, value}));
  return prepared;
}

bool runningHost::start(const std::string& hostProgram, const hostOptions& options) {
  options_ = options;
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/pendrel-e2e-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  folder_ = pattern;
  testsupport::xvfbOptions screen;
  screen.width = options.width;
  screen.height = options.height;
  screen.withWindowManager = options.windowManager;
  if (!options.damage) screen.extraArguments = {"-extension", "DAMAGE"};
  if (!xServer_.start(screen)) return false;
  port_ = freeLoopbackPort();
  if (port_ == 0 || !preparePreferences()) return false;
  if (options.afterPreferences && !options.afterPreferences(preferencesFolder())) return false;
  std::string program = hostProgram;
  std::vector<std::string> arguments;
  // With the launcher {"prlimit", "--nofile=64"}, prlimit is the program and its arguments are
  // --nofile=64 and then the path of pendrel.
  if (!options.launcher.empty()) {
    program = options.launcher.front();
    arguments.assign(options.launcher.begin() + 1, options.launcher.end());
    arguments.push_back(hostProgram);
  }
  std::vector<std::string> hostEnvironment = environment();
  hostEnvironment.insert(hostEnvironment.end(), options.extraEnvironment.begin(), options.extraEnvironment.end());
  if (!host_.start(program, arguments, hostEnvironment, folder_ + "/host.log")) return false;
  return !options.autoShare || !options.waitListening || waitForListening(port_, true, 20000);
}

void runningHost::stop() {
  // The host goes first, while its display and its log folder still exist.
  host_.stop();
  xServer_.stop();
  if (!folder_.empty()) {
    // The error_code overload reports a failed removal without throwing, which matters because the
    // destructor runs this.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

std::string runningHost::hostOutput() const {
  std::ifstream log(folder_ + "/host.log");
  std::stringstream text;
  text << log.rdbuf();
  return text.str();
}

}  // namespace pendrel::e2e

namespace pendrel::e2e {

std::vector<std::string> runningHost::alertLines() const {
  // The host writes each alert line to its output as it adds it to the alert window.
  std::vector<std::string> lines;
  std::istringstream output(hostOutput());
  // rfind at position 0 accepts only lines that begin with the prefix; substr(7) then cuts off its
  // seven characters.
  for (std::string line; std::getline(output, line);)
    if (line.rfind("alert: ", 0) == 0) lines.push_back(line.substr(7));
  return lines;
}

}  // namespace pendrel::e2e
