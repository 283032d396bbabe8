// The host's file manager against a real temporary folder: listings, downloads in pieces,
// uploads, and every name and bound that must be refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "channels/upload_name.h"
#include "tests/channels/file_fixture.h"

namespace pendrel {
namespace {

using testing::fileFixture;
using testing::readFile;
using testing::snapshot;
using testing::writeFile;

// The list is taken by value, so sorting leaves the caller's copy alone. A folder hands out its
// entries in no fixed order, which is why the listing checks compare sorted names.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Six entries are created and two may come back. The dot file, the dot folder and both links are
// left out, whether a link leads to a folder or to a file.
TEST(Listings, LeaveOutDotNamesAndLinksAndGiveFoldersAnIdentifierAndFilesTheirSize) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  writeFile(f.shared / "notes.txt", "12345");
  writeFile(f.shared / ".hidden", "x");
  std::filesystem::create_directories(f.shared / "photos");
  std::filesystem::create_directories(f.shared / ".config");
  std::filesystem::create_symlink(f.outside, f.shared / "away");
  std::filesystem::create_symlink(f.outside / "secret.txt", f.shared / "secret-link");
  f.receiveBare(listDefaultType);
  f.tick();
  EXPECT_EQ(sorted(f.lastListingNames()), (std::vector<std::string>{"notes.txt", "photos"}));
  const auto& listing = f.lastListing();
  for (int32_t index = 0; index < listing.totalInList; ++index) {
    const listingEntry& entry = listing.entries[index];
    // The relatedID tells the two kinds apart: 0 for a file, more than 1 for a folder. A folder's
    // size is sent as 0, while notes.txt reports the 5 bytes written to it.
    if (std::string(entry.name) == "notes.txt") {
      EXPECT_EQ(entry.relatedID, 0);
      EXPECT_EQ(entry.size, 5u);
    } else {
      EXPECT_GT(entry.relatedID, 1);
      EXPECT_EQ(entry.size, 0u);
    }
  }
  EXPECT_EQ(f.link.acknowledgements, 1);
}

TEST(Listings, OpenGoesIntoAFolderParentAndUpNeverAboveShared) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  std::filesystem::create_directories(f.shared / "a" / "b");
  writeFile(f.shared / "top.txt", "t");
  writeFile(f.shared / "a" / "in-a.txt", "a");
  writeFile(f.shared / "a" / "b" / "in-b.txt", "b");
  f.receiveBare(listDefaultType);
  f.tick();
  // Kept from the first listing, because the later steps that return to the shared folder must
  // produce these same names.
  const auto top = sorted(f.lastListingNames());

  // Each request is a lambda so that indexOf runs when the step does, against the listing last
  // sent by then. Evaluated while the table is built, every index would refer to the top folder.
  // The steps also build on each other: "open b" works only after "open a", so their order must
  // stay.
  struct step {
    const char* what;
    std::function<void()> request;
    std::vector<std::string> expected;
  };
  const std::vector<step> steps = {
      {"open a", [&] { f.receiveShort(openEntryType, f.indexOf("a")); }, {"b", "in-a.txt"}},
      {"open b", [&] { f.receiveShort(openEntryType, f.indexOf("b")); }, {"in-b.txt"}},
      {"open a file: nothing", [&] { f.receiveShort(openEntryType, f.indexOf("in-b.txt")); }, {"in-b.txt"}},
      {"index past the listing: nothing", [&] { f.receiveShort(openEntryType, 7); }, {"in-b.txt"}},
      {"negative index: nothing", [&] { f.receiveShort(openEntryType, -1); }, {"in-b.txt"}},
      {"parent", [&] { f.receiveBare(listParentType); }, {"b", "in-a.txt"}},
      {"up 9 stops at Shared", [&] { f.receiveShort(listUpType, 9); }, top},
      {"parent in Shared sends the listing again", [&] { f.receiveBare(listParentType); }, top},
      {"up in Shared sends the listing again", [&] { f.receiveShort(listUpType, 3); }, top},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    const size_t sentBefore = f.link.sent.size();
    s.request();
    f.tick();
    EXPECT_EQ(sorted(f.lastListingNames()), sorted(s.expected));
    // The label is part of the check. A step whose text contains "nothing" must send no message,
    // and the others must send exactly one listing. Rewording a label can therefore change what is
    // expected.
    const bool nothing = std::string(s.what).find("nothing") != std::string::npos;
    EXPECT_EQ(f.link.sent.size(), sentBefore + (nothing ? 0 : 1));
  }
  // Nine steps and the first listing make ten acknowledgements. The three requests that send
  // nothing are included, so an ignored index still gets its acknowledgement.
  EXPECT_EQ(f.link.acknowledgements, static_cast<int>(steps.size()) + 1) << "every request is acknowledged";
}

TEST(Listings, AFolderOfMoreThan999EntriesListsTheFirst999) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  // 1005 empty files exceed the limit by six. Only the count is checked, since which names make up
  // the 999 depends on the order in which the folder returns them.
  for (int index = 0; index < 1005; ++index) writeFile(f.shared / ("f" + std::to_string(index)), "");
  f.receiveBare(listDefaultType);
  f.tick();
  EXPECT_EQ(f.lastListing().totalInList, 999);
}

TEST(Listings, AFolderReplacedAfterItWasListedIsNotOpened) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  std::filesystem::create_directories(f.shared / "docs");
  f.receiveBare(listDefaultType);
  f.tick();
  // The index is taken while "docs" is still a real folder, so the request below is valid as far
  // as the listing goes. Only a fresh look at the entry on opening can find that it is now a link.
  const int32_t docs = f.indexOf("docs");
  // This plain remove succeeds because the folder is empty. It frees the name for the link that
  // takes its place.
  std::filesystem::remove(f.shared / "docs");
  std::filesystem::create_symlink(f.outside, f.shared / "docs");
  const size_t sentBefore = f.link.sent.size();
  f.receiveShort(openEntryType, docs);
  f.tick();
  EXPECT_EQ(f.link.sent.size(), sentBefore) << "the link to the outside folder is not followed";
}

// The pieces a download sends: the counts of every message 7 in order.
std::vector<int32_t> downloadPieces(fileFixture& f, const std::string& name, uint64_t& announced) {
  // A download is requested by its index in the last listing, so a listing has to be sent first.
  // It is then acknowledged and cleared from the sent messages, leaving only the download's own
  // messages to collect.
  f.receiveBare(listDefaultType);
  f.tick();
  f.link.viewerAcknowledges();
  const int32_t index = f.indexOf(name);
  f.link.sent.clear();
  f.receiveShort(sendEntryType, index);
  std::vector<int32_t> pieces;
  // The loop ends at the piece with count 0, which is the end marker. The limit of 100 ticks makes
  // a transfer that never ends fail the caller's comparison instead of hanging the test.
  for (int tick = 0; tick < 100 && (pieces.empty() || pieces.back() != 0); ++tick) {
    f.tick();
    for (const auto& message : f.link.sent) {
      // The reader starts after the first byte, which holds the message type. In a message of file
      // bytes the next value is the count, and that is all this helper keeps of it.
      byteReader reader(message.data() + 1, static_cast<int32_t>(message.size() - 1));
      if (message[0] == fileFollowsType) {
        fileAnnouncement announcement;
        EXPECT_TRUE(readFileFollows(reader, announcement));
        EXPECT_EQ(announcement.creator, fileTypeText);
        announced = announcement.size;
      } else if (message[0] == fileBytesType) {
        pieces.push_back(reader.readLong());
      }
    }
    // Clearing after each tick keeps a message from being counted twice. Acknowledging at the same
    // time lets a long file go on in the next tick.
    f.link.sent.clear();
    f.link.viewerAcknowledges();
  }
  return pieces;
}

TEST(Downloads, PiecesOf90000BytesAndOneEmptyEndMarker) {
  struct row {
    uint64_t size;
    bool handheld;
    std::vector<int32_t> pieces;
  };
  // A size that is an exact multiple gets no short piece: 180000 gives 90000, 90000 and then the
  // marker 0. 200000 leaves a remainder of 20000 before the marker. An empty file consists of the
  // marker alone. For a handheld the piece is 5000 bytes, so 12000 goes as 5000, 5000 and 2000.
  const row rows[] = {
      {0, false, {0}},
      {1, false, {1, 0}},
      {89999, false, {89999, 0}},
      {90000, false, {90000, 0}},
      {180000, false, {90000, 90000, 0}},
      {200000, false, {90000, 90000, 20000, 0}},
      {12000, true, {5000, 5000, 2000, 0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.size << (r.handheld ? " bytes to a handheld" : " bytes"));
    fileFixture f;
    ASSERT_TRUE(f.open());
    f.link.handheld = r.handheld;
    writeFile(f.shared / "data.bin", std::string(r.size, 'd'));
    // No row has the size 99, so a missing announcement fails the comparison below even for the
    // empty file.
    uint64_t announced = 99;
    EXPECT_EQ(downloadPieces(f, "data.bin", announced), r.pieces);
    EXPECT_EQ(announced, r.size);
    EXPECT_FALSE(f.files.sending());
  }
}

TEST(Downloads, AtMostTenPiecesATickAndNeverMoreThanTheAllowance) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  // Twenty full pieces are more than both ticks can send together, ten and then three. The end of
  // the file therefore can't be what stops either of them.
  writeFile(f.shared / "big.bin", std::string(20 * filePieceSize, 'b'));
  f.receiveBare(listDefaultType);
  f.tick();
  f.link.viewerAcknowledges();
  // An allowance of 100 is far above ten, which leaves the limit per tick as the only thing that
  // holds the first tick back.
  f.link.allowance = 100;
  const int32_t index = f.indexOf("big.bin");
  f.link.sent.clear();
  f.receiveShort(sendEntryType, index);
  f.tick();
  const auto types = f.link.sentTypes();
  EXPECT_EQ(std::count(types.begin(), types.end(), fileBytesType), 10);
  f.link.sent.clear();
  f.link.allowance = 5;
  // Messages still unacknowledged count against the allowance: 5 less 2 leaves 3, below the ten a
  // tick could otherwise send.
  f.link.outstanding = 2;
  f.tick();
  EXPECT_EQ(f.link.sent.size(), 3u) << "two still unacknowledged leave room for three";
}

TEST(Downloads, PauseHoldsThePiecesAndIsAcknowledgedAtOnce) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  writeFile(f.shared / "a.bin", std::string(1000, 'a'));
  f.receiveBare(listDefaultType);
  f.tick();
  f.receiveShort(sendEntryType, f.indexOf("a.bin"));
  const int acknowledgedBefore = f.link.acknowledgements;
  uint8_t pause[4];
  // packFileChar fills the buffer and returns the length, and the message is built from that
  // range. The buffer is filled before the range is copied, because arguments are evaluated before
  // the vector is constructed.
  f.receive({pause, pause + packFileChar(pause, pauseTransferType, 1)});
  // No tick has run since the pause arrived, so the acknowledgement comes from receiving the
  // message and not from the next tick's work.
  EXPECT_EQ(f.link.acknowledgements, acknowledgedBefore + 1);
  f.link.sent.clear();
  f.tick();
  EXPECT_EQ(f.link.sentTypes(), std::vector<int32_t>{fileFollowsType}) << "announced, no pieces while paused";
  f.receive({pause, pause + packFileChar(pause, pauseTransferType, 0)});
  f.tick();
  // The sent messages weren't cleared after the resume, so the first type is still the
  // announcement from the paused tick. The two that follow are the 1000 bytes and the empty end
  // marker, both sent in one tick.
  EXPECT_EQ(f.link.sentTypes(), (std::vector<int32_t>{fileFollowsType, fileBytesType, fileBytesType}));
  EXPECT_FALSE(f.files.sending());
}

TEST(Downloads, ReadErrorStopsWithoutAnEndMarkerAndSaysSoOnBothSides) {
  // A process's "mem" is a regular file that cannot be read at offset 0.
  fileFixture f;
  // The process's own folder under /proc stands in for the shared one. Its "mem" can be listed and
  // opened, but nothing is mapped at address 0, so the first read fails after the file has already
  // been announced.
  ASSERT_TRUE(f.files.openUpLoadDirectory("/proc/" + std::to_string(getpid())));
  uint64_t announced = 0;
  f.receiveBare(listDefaultType);
  f.tick();
  const int32_t mem = f.indexOf("mem");
  ASSERT_GE(mem, 0);
  f.link.sent.clear();
  f.receiveShort(sendEntryType, mem);
  f.tick();
  (void)announced;
  const auto types = f.link.sentTypes();
  // An empty piece would tell the viewer that the file is complete. After a read error the end
  // marker must therefore be held back, and the listing takes its place.
  EXPECT_EQ(types, (std::vector<int32_t>{fileFollowsType, directoryListingType}))
      << "no message 7 at all, and the listing again in place of the rest of the file";
  EXPECT_FALSE(f.files.sending());
  // The viewer is told once, with the name of the file, and the host gets an alert of its own.
  ASSERT_EQ(f.link.told.size(), 1u);
  EXPECT_NE(f.link.told[0].find("\"mem\""), std::string::npos);
  ASSERT_FALSE(f.report.alerts.empty());
  EXPECT_NE(f.report.alerts.back().find("could not be read"), std::string::npos);
}

TEST(Downloads, CancelClosesTheFile) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  writeFile(f.shared / "a.bin", std::string(3 * filePieceSize, 'a'));
  f.receiveBare(listDefaultType);
  f.tick();
  // With room for a single message the three pieces can't all leave in one tick, so the file is
  // still open when the cancel arrives.
  f.link.allowance = 1;
  f.receiveShort(sendEntryType, f.indexOf("a.bin"));
  f.tick();
  EXPECT_TRUE(f.files.sending());
  f.receiveBare(cancelDownloadType);
  f.tick();
  EXPECT_FALSE(f.files.sending());
}

// An upload of bytes under name, in pieces of piece bytes, acknowledged tick by tick.
void upload(fileFixture& f, const std::string& name, const std::string& bytes, size_t piece = 1000) {
  // The real size is announced first, then come the pieces, and an empty piece marks the end. With
  // empty bytes the loop is skipped and only the announcement and the marker are sent.
  f.receiveFileFollows(name, bytes.size());
  for (size_t at = 0; at < bytes.size(); at += piece) {
    f.receiveBytes(bytes.substr(at, piece));
    // A tick after every fourth piece lets the host write what has queued up. At 1000 bytes a
    // piece no more than 4000 wait at a time, well under the 500000 that would end the upload.
    if ((at / piece) % 4 == 3) f.tick();
  }
  f.receiveBytes("");
  f.tick();
}

TEST(Uploads, ArriveWholeReplaceAFileOfTheSameNameAndAreAcknowledged) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  writeFile(f.shared / "report.txt", "the old report");
  std::string bytes;
  // Steps of 7 run through all 256 byte values before repeating, zero and line ends among them. A
  // transfer that treated the content as text would change it.
  for (int index = 0; index < 5000; ++index) bytes += static_cast<char>(index * 7);
  const int acknowledgedBefore = f.link.acknowledgements;
  upload(f, "report.txt", bytes);
  EXPECT_EQ(readFile(f.shared / "report.txt"), bytes);
  EXPECT_EQ(f.link.acknowledgements - acknowledgedBefore, 1 + 5 + 1) << "the announcement, five pieces, the end";
  EXPECT_EQ(snapshot(f.shared).size(), 1u) << "no partial file left behind";
  EXPECT_TRUE(f.link.told.empty());
}

TEST(Uploads, TheNameCheckAnswersNineForAnExistingNameAndTenForAFreeOne) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  writeFile(f.shared / "here.txt", "x");
  std::filesystem::create_symlink(f.outside / "secret.txt", f.shared / "link.txt");
  // A check gets exactly one message in answer, and a link counts as an existing name just as a
  // file does.
  for (const auto& [name, answer] : std::vector<std::pair<std::string, int32_t>>{
           {"here.txt", askNewFileNameType}, {"link.txt", askNewFileNameType}, {"new.txt", fileStartSendType}}) {
    f.link.sent.clear();
    f.receiveCheckName(name);
    f.tick();
    EXPECT_EQ(f.link.sentTypes(), std::vector<int32_t>{answer}) << name;
  }
}

TEST(Uploads, EveryRefusedNameChangesNothingInsideOrOutsideShared) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  writeFile(f.shared / "keep.txt", "kept");
  // One byte past the limit that the opened folder itself reports, so the row stays too long
  // whatever file system the temporary folder is on.
  const std::string tooLong(f.files.folder().nameMax() + 1, 'n');
  struct row {
    std::string name;
    const char* reason;
  };
  const row rows[] = {
      {"", "empty"}, {".", "itself"}, {"..", "above"}, {"a/b", "\"/\""}, {"../outside/secret.txt", "\"/\""},
      {"/etc/passwd", "\"/\""}, {tooLong, "longer"},
  };
  // Both snapshots are taken once, before the first name, and compared after every attempt. A
  // change made by any row would show at once, on either side of the shared folder's border.
  const auto insideBefore = snapshot(f.shared);
  const auto outsideBefore = snapshot(f.outside);
  for (const row& r : rows) {
    SCOPED_TRACE("name \"" + r.name + "\"");
    // Each name is tried as a question and as a whole upload, because an upload can arrive without
    // a check before it. Both ways must end in the same refusal.
    for (bool check : {true, false}) {
      f.link.sent.clear();
      f.link.told.clear();
      // The alerts are not cleared between attempts as the link's messages are, so the one new
      // alert is found by comparing counts.
      const size_t alertsBefore = f.report.alerts.size();
      if (check) {
        f.receiveCheckName(r.name);
        f.tick();
      } else {
        upload(f, r.name, "payload");
      }
      // The upload sends an announcement, a piece and an end marker, yet only one refusal comes
      // back. What follows the refused announcement gets no further answer.
      EXPECT_EQ(f.link.sentTypes(), std::vector<int32_t>{askNewFileNameType});
      ASSERT_EQ(f.link.told.size(), 1u);
      EXPECT_NE(f.link.told[0].find(r.reason), std::string::npos) << f.link.told[0];
      ASSERT_EQ(f.report.alerts.size(), alertsBefore + 1);
      EXPECT_NE(f.report.alerts.back().find("Refused the file name"), std::string::npos);
      EXPECT_EQ(snapshot(f.shared), insideBefore);
      EXPECT_EQ(snapshot(f.outside), outsideBefore);
    }
  }
}

TEST(UploadNames, EveryRefusedNameAndItsReason) {
  struct row {
    std::string name;
    uploadNameProblem problem;
  };
  // The NUL row passes its length of 3, since a plain literal would end at "a" and be a valid
  // name. With a limit of 255, 255 bytes pass and 256 don't. Only the exact names "." and ".." are
  // refused for their dots, so "..." and ".profile" pass, as do bytes above 0x7F.
  const row rows[] = {
      {"", uploadNameProblem::empty},
      {".", uploadNameProblem::dot},
      {"..", uploadNameProblem::dotDot},
      {"a/b", uploadNameProblem::slash},
      {"/", uploadNameProblem::slash},
      {std::string("a\0b", 3), uploadNameProblem::nulByte},
      {std::string(256, 'x'), uploadNameProblem::tooLong},
      {std::string(255, 'x'), uploadNameProblem::none},
      {"...", uploadNameProblem::none},
      {".profile", uploadNameProblem::none},
      {"r\xC3\xA9sum\xC3\xA9.pdf", uploadNameProblem::none},
  };
  for (const row& r : rows) EXPECT_EQ(checkUploadName(r.name, 255), r.problem) << printableName(r.name);
  // Names are made fit for a message here: the line feed and the byte 0x7F each become "?". Below,
  // 100 characters with a limit of 10 give ten and then three dots, 13 in all.
  EXPECT_EQ(printableName("bad\nname\x7f"), "bad?name?");
  EXPECT_EQ(printableName(std::string(100, 'z'), 10), std::string(10, 'z') + "...");
}

TEST(Uploads, AnUploadOverALinkReplacesTheLinkAndLeavesItsTargetAlone) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  std::filesystem::create_symlink(f.outside / "secret.txt", f.shared / "secret.txt");
  const auto outsideBefore = snapshot(f.outside);
  upload(f, "secret.txt", "new bytes");
  // is_symlink looks at the entry itself and doesn't follow it, so this proves that the name now
  // belongs to a plain file. Writing through the link would have left it in place and changed the
  // outside file.
  EXPECT_FALSE(std::filesystem::is_symlink(f.shared / "secret.txt"));
  EXPECT_EQ(readFile(f.shared / "secret.txt"), "new bytes");
  EXPECT_EQ(snapshot(f.outside), outsideBefore);
}

TEST(Uploads, MoreThan500000BytesBetweenTwoTicksEndTheUploadWithoutGrowing) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  const auto before = snapshot(f.shared);
  f.receiveFileFollows("flood.bin", 10 * filePieceSize);
  // Seven pieces of 90000 bytes arrive with no tick between them. Five make 450000 and still fit;
  // the sixth would bring the total to 540000, past the limit.
  for (int piece = 0; piece < 7; ++piece) f.receiveBytes(std::string(filePieceSize, 'f'));
  f.tick();
  EXPECT_EQ(f.link.sentTypes(), std::vector<int32_t>{askNewFileNameType});
  ASSERT_EQ(f.link.told.size(), 1u);
  EXPECT_NE(f.link.told[0].find("500000"), std::string::npos);
  EXPECT_EQ(f.link.acknowledgements, 8) << "every message is acknowledged all the same";
  // What follows of the refused upload is dropped, and nothing is left.
  f.receiveBytes(std::string(1000, 'f'));
  f.receiveBytes("");
  f.tick();
  EXPECT_EQ(snapshot(f.shared), before);
  EXPECT_FALSE(f.files.receiving());
}

TEST(Uploads, AWriteErrorEndsTheUploadOnBothSidesAndRemovesThePartialFile) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  writeFile(f.shared / "big.bin", "the file before");
  const auto before = snapshot(f.shared);
  // A file-size limit makes the disk look full to this process.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Without this the first write past the limit would raise SIGXFSZ and end the whole test
  // program. Ignored, the signal leaves the write to fail with an error that the host can handle.
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  // Only the soft limit is lowered, so the process may raise it again without special rights. 4000
  // bytes lie below the 10000 of the upload, which makes the write fail partway.
  limited.rlim_cur = 4000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  upload(f, "big.bin", std::string(10000, 'w'));
  // Limit and signal are put back before the checks below, so an assertion that leaves the test
  // there can't pass the small limit on to later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(f.link.sentTypes(), std::vector<int32_t>{askNewFileNameType});
  ASSERT_EQ(f.link.told.size(), 1u);
  EXPECT_NE(f.link.told[0].find("big.bin"), std::string::npos);
  ASSERT_FALSE(f.report.alerts.empty());
  EXPECT_NE(f.report.alerts.back().find("partial file was removed"), std::string::npos);
  EXPECT_EQ(snapshot(f.shared), before) << "the earlier file of that name is kept, no partial file";
}

TEST(Uploads, AFolderRemovedDuringTheUploadFailsIt) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  f.receiveFileFollows("late.bin", 4);
  f.receiveBytes("abcd");
  f.tick();
  // The bytes were already taken in by the tick above, so the failure has to be noticed when the
  // upload is finished. The last check makes sure that the host didn't create the folder again.
  std::filesystem::remove_all(f.shared);
  f.receiveBytes("");
  f.tick();
  EXPECT_EQ(f.link.sentTypes(), std::vector<int32_t>{askNewFileNameType});
  EXPECT_FALSE(f.files.receiving());
  EXPECT_FALSE(std::filesystem::exists(f.shared));
}

TEST(Uploads, DeleteRemovesThePartialUploadAndCancelKeepsWhatArrived) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  f.receiveFileFollows("gone.bin", 100);
  f.receiveBytes("part");
  // The delete arrives before any tick has run, so the four bytes may still be waiting. Nothing of
  // them may appear in the folder afterwards.
  f.receiveBare(deleteUploadType);
  f.tick();
  EXPECT_TRUE(snapshot(f.shared).empty());
  f.receiveFileFollows("kept.bin", 100);
  f.receiveBytes("part");
  // A cancel ends the upload early but keeps the file under its announced name, here with 4 of the
  // 100 bytes.
  f.receiveBare(cancelUploadType);
  f.tick();
  EXPECT_EQ(readFile(f.shared / "kept.bin"), "part");
  EXPECT_EQ(snapshot(f.shared).size(), 1u);
}

TEST(Uploads, TheEndOfTheSessionRemovesAnUnfinishedUpload) {
  fileFixture f;
  ASSERT_TRUE(f.open());
  f.receiveFileFollows("half.bin", 100);
  f.receiveBytes("half");
  f.tick();
  EXPECT_TRUE(f.files.receiving());
  // Ending the session acts like a delete and not like a cancel: the four bytes that arrived are
  // removed, although the viewer asked for neither.
  f.files.endSession();
  EXPECT_TRUE(snapshot(f.shared).empty());
}

}  // namespace
}  // namespace pendrel
