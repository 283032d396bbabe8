/*
 * The tests check where the preferences and upload folders are placed, how they are created and
 * which errors come back. Most pass the environment in as a value, with paths inside a temporary
 * folder, so the user's real folders stay untouched. Two tests look at the running process
 * instead: one reads its environment variables, the other finds its program folder.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace pendrel {
namespace {

namespace fs = std::filesystem;

class FoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pendrel-folders-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top_ = pattern;
  }
  void TearDown() override { fs::remove_all(top_); }
  fs::path top_;
};

// Keeps the set-id and sticky bits along with the rwx bits, so comparing with owner_all demands
// exactly 0700.
fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

TEST_F(FoldersTest, PreferencesFolderFollowsXdgRulesAndIsPrivate) {
  struct Case {
    const char* name;
    folderEnvironment environment;
    fs::path expected;  // empty: must fail
  };
  const std::string top = top_.string();
  // The environment values are config home, data home and home, and an empty one counts as unset.
  // A relative config home falls back to home, while a relative home leaves nothing to fall back
  // on and is an error. The second and third cases share a path, so the third finds the folder
  // already made.
  const Case cases[] = {
      {"config home set", {top + "/config", top + "/data", top + "/home"}, top_ / "config/pendrel"},
      {"config home unset", {"", "", top + "/home"}, top_ / "home/.config/pendrel"},
      {"relative config home ignored", {"relative/config", "", top + "/home"}, top_ / "home/.config/pendrel"},
      {"no home at all", {"", "", ""}, fs::path()},
      {"relative home", {"", "", "home"}, fs::path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const folderResult result = preferencesFolder(c.environment);
    EXPECT_EQ(result.path, c.expected);
    if (c.expected.empty()) {
      EXPECT_FALSE(result.ok());
      EXPECT_FALSE(result.error.empty());
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(fs::is_directory(result.path));
    EXPECT_EQ(modeOf(result.path), fs::perms::owner_all);
  }
}

TEST_F(FoldersTest, ExistingFolderIsKeptAsItIs) {
  fs::create_directories(top_ / "config/pendrel");
  // 0750 differs from the 0700 given to new folders, so a mode reset on an existing folder would
  // show.
  fs::permissions(top_ / "config/pendrel", fs::perms(0750));
  std::ofstream(top_ / "config/pendrel/PendrelPrefs.txt") << "x";
  const folderResult result = preferencesFolder({(top_ / "config").string(), "", ""});
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(modeOf(result.path), fs::perms(0750));
  EXPECT_TRUE(fs::exists(result.path / "PendrelPrefs.txt"));
}

TEST_F(FoldersTest, FileInTheWayIsAnError) {
  fs::create_directories(top_ / "config");
  std::ofstream(top_ / "config/pendrel") << "not a folder";
  const folderResult result = preferencesFolder({(top_ / "config").string(), "", ""});
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.error.find("not a folder"), std::string::npos);
}

TEST_F(FoldersTest, UploadFolderIsSharedUnderDataHome) {
  // Neither data nor home exists yet, so the missing parent folders have to be created as well.
  const folderResult withData = uploadFolder({"", (top_ / "data").string(), (top_ / "home").string()});
  ASSERT_TRUE(withData.ok()) << withData.error;
  EXPECT_EQ(withData.path, top_ / "data/pendrel/Shared");
  EXPECT_TRUE(fs::is_directory(withData.path));
  EXPECT_EQ(modeOf(withData.path), fs::perms::owner_all);

  const folderResult fromHome = uploadFolder({"", "", (top_ / "home").string()});
  ASSERT_TRUE(fromHome.ok()) << fromHome.error;
  EXPECT_EQ(fromHome.path, top_ / "home/.local/share/pendrel/Shared");
}

TEST_F(FoldersTest, EnvironmentIsReadFromTheProcess) {
  const std::string config = (top_ / "c").string();
  const std::string data = (top_ / "d").string();
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const folderEnvironment environment = currentFolderEnvironment();
  // Both variables are removed before the checks so that later tests in this process do not see
  // them. HOME is not set here, so the last check relies on the environment the tests run in.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(environment.configHome, config);
  EXPECT_EQ(environment.dataHome, data);
  EXPECT_FALSE(environment.home.empty());
}

TEST(Folders, ApplicationFolderHoldsTheRunningProgram) {
  const folderResult result = applicationFolder();
  ASSERT_TRUE(result.ok()) << result.error;
  // platform_tests is the test program itself, so finding it shows that the folder is that of the
  // running program.
  EXPECT_TRUE(fs::exists(result.path / "platform_tests"));
}

}  // namespace
}  // namespace pendrel
