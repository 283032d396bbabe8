// Every program answers --help and --version the usual way (standard output, status 0, one
// version for all) and refuses an unknown argument with status 2, a complaint on standard
// error and no window: none of these needs a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace pendrel {
namespace {

struct runResult {
  int status = -1;
  std::string out, err;
};

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs program with args without a display, its two outputs kept apart.
runResult run(const std::string& program, const std::vector<std::string>& args) {
  char pattern[] = "/tmp/pendrel-args-XXXXXX";
  runResult result;
  if (!mkdtemp(pattern)) return result;
  const std::string folder = pattern;
  std::vector<std::string> command{program};
  command.insert(command.end(), args.begin(), args.end());
  std::string line = "exec";
  for (const std::string& word : command) line += " '" + word + "'";
  line += " >'" + folder + "/out' 2>'" + folder + "/err'";
  testsupport::childProcess shell;
  if (shell.start("sh", {"-c", line}, {"DISPLAY=", "XDG_CONFIG_HOME=" + folder}) ) {
    const int status = shell.waitForExit(10000);
    result.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  result.out = readFile(folder + "/out");
  result.err = readFile(folder + "/err");
  std::filesystem::remove_all(folder);
  return result;
}

struct program {
  const char* name;
  const char* path;
};

const program programs[] = {
    {"pendrel", PENDREL_PROGRAM},
    {"varrow", VARROW_PROGRAM},
    {"pendrel-prefs", PREFS_PROGRAM},
#ifdef CORVANE_SERVER_PROGRAM
    {"corvane-server", CORVANE_SERVER_PROGRAM},
#endif
#ifdef PENDREL_SIGN_UPDATE_PROGRAM
    {"pendrel-sign-update", PENDREL_SIGN_UPDATE_PROGRAM},
#endif
};

TEST(ProgramArguments, HelpVersionAndAnUnknownArgumentForEveryProgram) {
  for (const program& p : programs) {
    SCOPED_TRACE(p.name);
    const runResult help = run(p.path, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(std::string("usage: ") + p.name, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    const runResult version = run(p.path, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(p.name) + " " + PROJECT_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    for (const char* bad : {"--no-such-option", "-q"}) {
      const runResult refused = run(p.path, {bad});
      EXPECT_EQ(refused.status, 2) << bad;
      EXPECT_EQ(refused.out, "") << bad;
      EXPECT_EQ(refused.err.rfind(std::string(p.name) + ": ", 0), 0u) << refused.err;
      EXPECT_NE(refused.err.find(bad), std::string::npos) << refused.err;
      EXPECT_NE(refused.err.find(std::string(p.name) + " --help"), std::string::npos) << refused.err;
    }
  }
}

TEST(ProgramArguments, PendrelTakesNoArgumentsAtAll) {
  // Its settings live in the preference store; a word that is no option is refused too.
  const runResult refused = run(PENDREL_PROGRAM, {"7000"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("pendrel-prefs"), std::string::npos) << refused.err;
}

TEST(ProgramArguments, VarrowRefusesAHostItCannotRead) {
  for (const char* bad : {"host:", "host:0", "host:70000", "[::1", "[::1]7000", "--user"}) {
    const runResult refused = run(VARROW_PROGRAM, {bad});
    EXPECT_EQ(refused.status, 2) << bad;
  }
}

}  // namespace
}  // namespace pendrel
