// Unpacking: a proper archive lands in the staging folder; every hostile one is refused and
// leaves nothing behind, inside or outside the application folder.
#include <gtest/gtest.h>

#include "tests/updater/update_fixture.h"
#include "updater/update_unpack.h"

namespace pendrel {
namespace {

using namespace updatetest;

TEST(UpdateUnpack, AProperArchiveUnpacksWithItsFoldersLinksAndModes) {
  // The file is called update.tar in all three rounds and the unpacker isn't told the compression,
  // so it has to find it from the contents.
  for (compression how : {compression::gzip, compression::xz, compression::none}) {
    temporaryFolder folder;
    const fs::path archive = folder.path / "update.tar";
    // "share" has no member of its own, so the unpacker must make that folder for the readme. The
    // "up" link contains dot-dot but stays inside: from share, "../pendrel" is
    // pendrel-0.2/pendrel. Refusing every link with dot-dot would break this case.
    writeArchive(archive, {{"pendrel-0.2", AE_IFDIR, 0755},
                           {"pendrel-0.2/pendrel", AE_IFREG, 0755, "program"},
                           {"pendrel-0.2/share/readme", AE_IFREG, 0644, "text"},
                           {"pendrel-0.2/current", AE_IFLNK, 0777, "", "pendrel"},
                           {"pendrel-0.2/share/up", AE_IFLNK, 0777, "", "../pendrel"}},
                 how);
    const fs::path staging = folder.path / "app/.staging";
    // Only the parent is made here; the staging folder is left for the unpacker to create.
    fs::create_directories(folder.path / "app");
    const unpackResult result = unpackUpdateArchive(archive, staging);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(readText(staging / "pendrel-0.2/pendrel"), "program");
    // Reading through the link gives the program's text only if the link was kept and resolves to
    // the right file.
    EXPECT_EQ(readText(staging / "pendrel-0.2/share/up"), "program");
    EXPECT_EQ(fs::status(staging / "pendrel-0.2/pendrel").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  }
}

TEST(UpdateUnpack, HostileArchivesAreRefusedAndLeaveEverythingAsItWas) {
  struct hostile {
    const char* what;
    std::vector<member> members;
    unpackLimits limits;
  };
  const unpackLimits normal;
  // In "symlink out" the second member would be written through the link made by the first. A hard
  // link is refused even when its target is a member of the same archive. The last two cases set
  // their own limits, bytes first and then entries: 8 MiB of zeros against 1 MiB, and three
  // members against two.
  const hostile cases[] = {
      {"absolute path", {{"/tmp/pendrel-owned", AE_IFREG, 0644, "x"}}, normal},
      {"dot-dot", {{"ok", AE_IFDIR, 0755}, {"ok/../../escaped", AE_IFREG, 0644, "x"}}, normal},
      {"dot-dot at the start", {{"../escaped", AE_IFREG, 0644, "x"}}, normal},
      {"symlink out", {{"out", AE_IFLNK, 0777, "", "../../outside"}, {"out/file", AE_IFREG, 0644, "x"}}, normal},
      {"absolute symlink", {{"etc", AE_IFLNK, 0777, "", "/etc"}}, normal},
      {"hard link out", {{"passwd", AE_IFREG, 0644, "", "../../outside/victim"}}, normal},
      {"hard link inside", {{"a", AE_IFREG, 0644, "x"}, {"b", AE_IFREG, 0644, "", "a"}}, normal},
      {"device node", {{"null", AE_IFCHR, 0666}}, normal},
      {"fifo", {{"pipe", AE_IFIFO, 0644}}, normal},
      {"setuid file", {{"pendrel", AE_IFREG, 04755, "x"}}, normal},
      {"setgid file", {{"pendrel", AE_IFREG, 02755, "x"}}, normal},
      {"bomb", {{"big", AE_IFREG, 0644, "", "", 8u << 20}}, {1u << 20, 100}},
      {"too many entries", {{"a", AE_IFREG, 0644, "1"}, {"b", AE_IFREG, 0644, "2"}, {"c", AE_IFREG, 0644, "3"}},
       {1u << 20, 2}},
  };
  for (const hostile& c : cases) {
    temporaryFolder folder;
    // Seen from app/staging, "../../outside/victim" is this very file, so the hard link case has a
    // real target and can't fail merely because the target is missing.
    fs::create_directories(folder.path / "outside");
    { std::FILE* f = std::fopen((folder.path / "outside/victim").c_str(), "w"); std::fputs("victim", f); std::fclose(f); }
    fs::create_directories(folder.path / "app/program");
    const fs::path archive = folder.path / "update.tar.gz";
    writeArchive(archive, c.members);
    // Taken after the archive is written, so that the archive appears in both snapshots and any
    // difference is the unpacker's doing.
    const auto before = snapshot(folder.path);
    const unpackResult result = unpackUpdateArchive(archive, folder.path / "app/staging", c.limits);
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_FALSE(result.error.empty()) << c.what;
    // Even an empty staging folder left behind would show up as an extra "app/staging" entry.
    EXPECT_EQ(snapshot(folder.path), before) << c.what << ": " << result.error;
    // The absolute path lies outside the temporary folder, where the snapshot can't see it.
    EXPECT_FALSE(fs::exists("/tmp/pendrel-owned")) << c.what;
  }
}

TEST(UpdateUnpack, WhatIsNotATarArchiveIsRefused) {
  temporaryFolder folder;
  const fs::path archive = folder.path / "update.tar.gz";
  { std::FILE* f = std::fopen(archive.c_str(), "w"); std::fputs("this is not an archive at all", f); std::fclose(f); }
  const unpackResult result = unpackUpdateArchive(archive, folder.path / "staging");
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(fs::exists(folder.path / "staging"));
}

}  // namespace
}  // namespace pendrel
