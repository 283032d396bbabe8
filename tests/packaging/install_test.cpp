// What `cmake --install` puts on a system and the Debian package CPack makes of it: the
// programs, desktop entries, icons, manual pages and the systemd user unit (installed, not
// enabled), and a package that depends on runtime libraries only.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace pendrel {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// search in the caller.
std::string readFile(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each test works in a temporary folder of its own, which takes the staged installation, the
// package and the command log and is removed afterwards.
class Installation : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's in place, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/pendrel-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs program with args; returns the exit status and leaves both outputs in `output`.
  int run(const std::string& program, const std::vector<std::string>& args, std::string& output) {
    const fs::path log = folder_ / "command.log";
    // Removes the previous command's log so that its text cannot be taken for this command's
    // output.
    fs::remove(log);
    testsupport::childProcess child;
    // This return comes before the log is read, so output keeps whatever it held.
    if (!child.start(program, args, {}, log.string())) return -1;
    const int status = child.waitForExit(90000);
    output = readFile(log);
    // The wait status is decoded here: a normal exit gives its code, while a timeout, reported as
    // a negative status, or death by a signal gives -1.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path folder_;
};

TEST_F(Installation, InstallPutsTheProgramsAndTheirDesktopFilesInPlace) {
  const fs::path staging = folder_ / "staging";
  std::string output;
  ASSERT_EQ(run(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", staging.string()}, output), 0) << output;
  for (const char* file :
       {"bin/pendrel", "bin/varrow", "bin/pendrel-prefs", "share/applications/pendrel.desktop",
        "share/applications/varrow.desktop", "share/icons/hicolor/scalable/apps/pendrel.svg",
        "share/icons/hicolor/scalable/apps/varrow.svg", "share/man/man1/pendrel.1", "share/man/man1/varrow.1",
        "share/man/man1/pendrel-prefs.1", "lib/systemd/user/pendrel.service"}) {
    EXPECT_TRUE(fs::is_regular_file(staging / file)) << file;
  }
  for (const char* program : {"pendrel", "varrow"}) {
    const std::string entry = readFile(staging / "share/applications" / (std::string(program) + ".desktop"));
    // The leading newline ties the key to the start of a line, so "TryExec=" would not match. Exec
    // has no closing newline because arguments may follow the program; Icon and StartupWMClass
    // must match the whole line.
    EXPECT_NE(entry.find(std::string("\nExec=") + program), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string("\nIcon=") + program + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string("\nStartupWMClass=") + program + "\n"), std::string::npos) << entry;
    // rfind with position 0 can match only at the very start, where a manual page has its title
    // macro.
    EXPECT_EQ(readFile(staging / "share/man/man1" / (std::string(program) + ".1")).rfind(".TH ", 0), 0u);
  }
  const std::string unit = readFile(staging / "lib/systemd/user/pendrel.service");
  // The staging path is new on every run, so the unit can hold it only if the prefix given to the
  // install command is written into it.
  EXPECT_NE(unit.find("\nExecStart=" + (staging / "bin/pendrel").string() + "\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nWantedBy=graphical-session.target\n"), std::string::npos) << unit;
  // Installed, not enabled: nothing links it into a target's wants.
  for (const auto& entry : fs::recursive_directory_iterator(staging))
    EXPECT_EQ(entry.path().string().find(".wants"), std::string::npos) << entry.path();
  // The installed program runs from there.
  ASSERT_EQ(run((staging / "bin/pendrel").string(), {"--version"}, output), 0);
  EXPECT_EQ(output, std::string("pendrel ") + PROJECT_VERSION + "\n");
}

TEST_F(Installation, TheDebianPackageHoldsThePrefixedFilesAndDependsOnRuntimeLibrariesOnly) {
  std::string output;
  // -B puts the package into the temporary folder instead of the build tree.
  ASSERT_EQ(run(CPACK_COMMAND, {"--config", std::string(BUILD_DIR) + "/CPackConfig.cmake", "-B", folder_.string()},
                output),
            0)
      << output;
  const fs::path package = folder_ / (std::string("pendrel_") + PROJECT_VERSION + "_amd64.deb");
  fs::path found;
  // Searching by extension finds the package whatever architecture its name carries; the exact
  // amd64 name is compared only if such a file exists.
  for (const auto& entry : fs::directory_iterator(folder_))
    if (entry.path().extension() == ".deb") found = entry.path();
  ASSERT_FALSE(found.empty()) << output;
  if (fs::exists(package)) EXPECT_EQ(found, package);

  ASSERT_EQ(run("dpkg-deb", {"-f", found.string(), "Depends"}, output), 0) << output;
  const std::string depends = output;
  // These are substring matches, so version limits and suffixes do not matter: "libssl3t64"
  // satisfies "libssl3".
  for (const char* library : {"libc6", "libfltk1.3", "libssl3", "libx11-6", "libxtst6"})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
  // "-dev" catches any development package, for example libssl-dev.
  for (const char* notWanted : {"-dev", "gtest", "benchmark", "xvfb", "cmake", "clang", "openbox", "xdotool"})
    EXPECT_EQ(depends.find(notWanted), std::string::npos) << notWanted << " in " << depends;

  // The listing shows paths as they will be unpacked, so the programs must be under /usr here
  // rather than under the build's or the staging folder's prefix.
  ASSERT_EQ(run("dpkg-deb", {"-c", found.string()}, output), 0) << output;
  for (const char* file : {"./usr/bin/pendrel", "./usr/bin/varrow", "./usr/bin/pendrel-prefs",
                           "./usr/share/applications/pendrel.desktop", "./usr/lib/systemd/user/pendrel.service",
                           "./usr/share/man/man1/varrow.1"})
    EXPECT_NE(output.find(file), std::string::npos) << file;
  EXPECT_EQ(output.find("_tests"), std::string::npos) << "no test program is packaged";
}

}  // namespace
}  // namespace pendrel
