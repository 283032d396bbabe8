// The names an update may use, the progress window's arithmetic and the Trash's records.
#include <gtest/gtest.h>

#include "tests/updater/update_fixture.h"
#include "updater/update_names.h"
#include "updater/update_progress.h"
#include "updater/user_trash.h"

namespace pendrel {
namespace {

using namespace updatetest;

// The length limit is tested on both sides: 255 characters pass and 256 do not. Dots matter only
// when they are the whole name, so "..hidden" is taken while "." and ".." are refused.
TEST(UpdateNames, OnlyPlainNamesInsideTheFolderAreTaken) {
  struct row {
    std::string name;
    bool taken;
  };
  // The explicit length 3 keeps the zero byte inside the string; built from the bare literal, the
  // name would end after "x" and test nothing special.
  const row rows[] = {
      {"pendrel-0.2.tar.gz", true}, {std::string(255, 'a'), true}, {"..hidden", true},
      {"", false},                  {".", false},                  {"..", false},
      {"../pendrel", false},        {"a/b", false},                {"/usr/bin/pendrel", false},
      {std::string("x\0y", 3), false}, {std::string(256, 'a'), false},
  };
  for (const row& r : rows) EXPECT_EQ(isPlainFileName(r.name), r.taken) << '"' << r.name << '"';
}

TEST(UpdateProgress, LabelBarAndPercentFollowTheDownload) {
  struct row {
    uint64_t size, read;
    const char* label;
    int32_t width, percent;
  };
  // The widths fit whole-number steps of size / 189, capped at 189. For 1000 bytes a step is 1000
  // / 189 = 5, so 500 read gives 100 and not 94, and 1000 read gives 200, cut to 189. The
  // percentage uses the true size, also below 189 bytes.
  const row rows[] = {
      {1000, 0, "pendrel.tar.gz - 0 K", 0, 0},
      {1000, 500, "pendrel.tar.gz - 0 K", 100, 50},
      {1000, 1000, "pendrel.tar.gz - 0 K", 189, 100},
      {100, 50, "pendrel.tar.gz - 0 K", 50, 50},    // below 189 bytes the size counts as 189
      {100, 100, "pendrel.tar.gz - 0 K", 100, 100},
      {2048, 2048, "pendrel.tar.gz - 2 K", 189, 100},
      {10'000'000, 5'000'000, "pendrel.tar.gz - 9765 K", 94, 50},
      {10'000'000, 10'000'000, "pendrel.tar.gz - 9765 K", 189, 100},
  };
  for (const row& r : rows) {
    EXPECT_EQ(updateProgressLabel("pendrel.tar.gz", r.size), r.label) << r.size;
    EXPECT_EQ(updateBarWidth(r.read, r.size), r.width) << r.size << " " << r.read;
    EXPECT_EQ(updatePercent(r.read, r.size), r.percent) << r.size << " " << r.read;
  }
  EXPECT_EQ(updatePercentText(1000, 1000), "100 %");
  // Kilobytes are rounded down, and the digits are not grouped.
  EXPECT_EQ(kilobyteText(1023), "0");
  EXPECT_EQ(kilobyteText(1024ull * 1234567), "1234567");
}

TEST(UserTrash, AnItemGoesToFilesWithItsInfoAndAClashGetsANewName) {
  temporaryFolder folder;
  const fs::path trash = folder.path / "data/Trash";
  // Both rounds trash a file of the same path. The second finds the name taken in the Trash and
  // must get ".2" after the whole name, leaving the first item alone.
  for (int round = 1; round <= 2; ++round) {
    fs::create_directories(folder.path / "app");
    { std::FILE* f = std::fopen((folder.path / "app/old pendrel").c_str(), "w"); std::fputs("old", f); std::fclose(f); }
    const trashResult result = moveToTrash(folder.path / "app/old pendrel", trash, 0);
    ASSERT_TRUE(result.ok) << result.error;
    const std::string name = round == 1 ? "old pendrel" : "old pendrel.2";
    EXPECT_EQ(result.trashed, trash / "files" / name);
    EXPECT_EQ(readText(trash / "files" / name), "old");
    // The record is named after the item in the Trash, suffix included, but its Path stays the
    // original one: in round two "old pendrel.2.trashinfo" still points to "app/old pendrel".
    const std::string info = readText(trash / "info" / (name + ".trashinfo"));
    EXPECT_NE(info.find("[Trash Info]\nPath=" + trashInfoPath((folder.path / "app/old pendrel").string()) + "\n"),
              std::string::npos) << info;
    EXPECT_NE(info.find("old%20pendrel"), std::string::npos);
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.path / "app/old pendrel"));
  }
}

}  // namespace
}  // namespace pendrel
