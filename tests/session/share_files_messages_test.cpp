// Instant messages and files between the host's session and a library viewer on loopback:
// the echo before the text is shown, the typing notice, a listing, a download and an upload
// whole, and a viewer that is not proven reaching neither.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "session/session_files.h"
#include "session/session_instant_messages.h"
#include "tests/session/session_fixture.h"

namespace pendrel {
namespace {

using testing::sessionFixture;

// Stands in for the message window and keeps the calls in the order they came, so a test can check
// what was shown and what was not. The bool stored with each text is true when the host's own
// words came back as an echo and false when the viewer wrote them.
class recordingView final : public instantMessageView {
 public:
  void placeTextInConversation(const char* text, bool isEcho) override { shown.push_back({text, isEcho}); }
  void instantMessageStatus(const char* text) override { statuses.push_back(text); }
  // The parameter hides the field of the same name, so this-> is needed to reach the field.
  void updateIMWin(bool connected) override { this->connected = connected; }
  std::vector<std::pair<std::string, bool>> shown;
  std::vector<std::string> statuses;
  bool connected = false;
};

// The seed fixes the bytes, so a failing transfer can be repeated exactly, and two seeds give two
// different files. The cast keeps the low eight bits of each number, so zero bytes and line ends
// can occur and a transfer that treated the data as text would show.
std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, 0);
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Reads in binary so no byte is translated. A file that cannot be opened gives an empty string,
// which then fails the comparison with the expected content.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Adds messages and files to the session fixture. Member order matters: the base class has already
// made the host when messages and files take a reference to it, and view stands before messages,
// which keeps its address. Destruction runs the other way, so both are gone before the view and
// the host.
struct collaborationFixture : sessionFixture {
  collaborationFixture() {
    char pattern[] = "/tmp/pendrel-session-files-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal. Each fixture gets a directory of its own.
    base = mkdtemp(pattern);
    shared = base / "Shared";
    local = base / "local";
    std::filesystem::create_directories(local);
    // Only local is created above. The shared directory comes into being here, and the transfer
    // test writes into it before sharing starts.
    files.openUpLoadDirectory(shared);
  }
  ~collaborationFixture() {
    std::error_code ignored;
    // The overload with an error code does not throw; an exception leaving a destructor would end
    // the whole test run.
    std::filesystem::remove_all(base, ignored);
  }
  std::filesystem::path base, shared, local;
  recordingView view;
  sessionInstantMessages messages{*host, &view};
  sessionFiles files{*host, hostReports};
};

TEST(ShareInstantMessages, EachSideSeesItsOwnTextOnlyWhenTheEchoReturns) {
  collaborationFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.view.connected; }));

  // The text goes out without a line end and is shown with one. The view gets it with the echo
  // flag true, while the viewer holds it as an ordinary message.
  fixture.messages.sendInstantMessage("Host: hello viewer");
  ASSERT_TRUE(fixture.pumpUntil([&] { return !fixture.view.shown.empty(); }));
  EXPECT_EQ(fixture.view.shown[0], (std::pair<std::string, bool>{"Host: hello viewer\n", true}));
  ASSERT_EQ(viewer.instantMessages().size(), 1u);
  EXPECT_EQ(viewer.instantMessages()[0].type, instantMessageType);

  viewer.sendUserIsTyping();
  viewer.sendInstantMessage("Viewer: hello host");
  // Both ends are awaited, because the host shows the text and the viewer gets its echo at
  // different moments. The viewer's list then holds the host's message first and its own echo
  // second.
  ASSERT_TRUE(fixture.pumpUntil([&] { return viewer.instantMessages().size() == 2 && fixture.view.shown.size() == 2; }));
  EXPECT_EQ(viewer.instantMessages()[1].type, instantMessageEchoType);
  EXPECT_EQ(viewer.instantMessages()[1].text, "Viewer: hello host\n");
  ASSERT_EQ(fixture.view.shown.size(), 2u);
  EXPECT_EQ(fixture.view.shown[1], (std::pair<std::string, bool>{"Viewer: hello host\n", false}));
  EXPECT_EQ(fixture.view.statuses, std::vector<std::string>{friendIsTypingText});

  viewer.disconnect();
  ASSERT_TRUE(fixture.pumpUntil([&] { return !fixture.view.connected; }));
}

TEST(ShareFiles, ListingDownloadAndUploadArriveWhole) {
  collaborationFixture fixture;
  // Both sizes span several pieces and leave a remainder, three pieces and 1234 bytes down, two
  // and 77 up, so a lost, repeated or swapped piece breaks the comparison at the end.
  const std::string down = randomBytes(3 * filePieceSize + 1234, 1), up = randomBytes(2 * filePieceSize + 77, 2);
  {
    // The block closes the stream, which flushes the bytes to disk before the host reads the file.
    std::ofstream file(fixture.shared / "down.bin", std::ios::binary);
    file << down;
  }
  {
    std::ofstream file(fixture.local / "up.bin", std::ios::binary);
    file << up;
  }
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);
  viewerFiles& files = viewer.files();
  EXPECT_TRUE(fixture.pumpUntil([&] { return files.hostSupportsFileManager(); }));

  files.listDefault();
  ASSERT_TRUE(fixture.pumpUntil([&] { return files.listingsReceived() == 1; }));
  ASSERT_EQ(files.listing().totalInList, 1);
  EXPECT_STREQ(files.listing().entries[0].name, "down.bin");
  EXPECT_EQ(files.listing().entries[0].size, down.size());

  // The 0 is an index into the listing just received, so a listing has to come first. The wait
  // below ends on any state other than receiving, so a failed download is reported at once with
  // its problem text.
  ASSERT_TRUE(files.download(0, fixture.local / "down.bin"));
  ASSERT_TRUE(fixture.pumpUntil([&] { return files.download() != downloadState::receiving; }, 2000));
  ASSERT_EQ(files.download(), downloadState::done) << files.problem();
  EXPECT_EQ(readAll(fixture.local / "down.bin"), down);

  ASSERT_TRUE(files.upload(fixture.local / "up.bin", "up.bin"));
  ASSERT_TRUE(fixture.pumpUntil([&] { return files.upload() == uploadState::done; }, 2000))
      << files.problem() << " state " << int(files.upload()) << " sent " << files.uploadSent() << " alerts "
      << (fixture.hostReports.alerts.empty() ? "" : fixture.hostReports.alerts.back());
  // The state above is the viewer's view of the upload. A few more rounds run before the host's
  // copy is read.
  fixture.pumpTimes(5);
  EXPECT_EQ(readAll(fixture.shared / "up.bin"), up);

  // The same name again: the host asks for another one.
  ASSERT_TRUE(files.upload(fixture.local / "up.bin", "up.bin"));
  // The upload above left up.bin in the shared directory, so the same name now collides.
  ASSERT_TRUE(fixture.pumpUntil([&] { return files.upload() == uploadState::nameTaken; }));
  // A refused name: asked for another, told why, nothing written.
  ASSERT_TRUE(files.upload(fixture.local / "up.bin", "../escape.bin", false));
  ASSERT_TRUE(fixture.pumpUntil([&] { return files.upload() == uploadState::failed; }));
  // From the shared directory, ../escape.bin would resolve to its parent, which is base, so that
  // is where a stray file would appear.
  EXPECT_FALSE(std::filesystem::exists(fixture.base / "escape.bin"));
  fixture.pumpTimes(10);
  // The count covers the refused uploads as well as the finished ones: a message left without its
  // acknowledgement would keep it above zero.
  EXPECT_EQ(viewer.stream()->outstanding[fileChannel], 0) << "every message was acknowledged";
}

TEST(ShareFiles, AViewerThatIsNotProvenReachesNeitherFilesNorMessages) {
  collaborationFixture fixture;
  ASSERT_TRUE(fixture.start({{"alice", "wrong password"}}));
  viewerSession& viewer = fixture.connectViewer("alice", "wrong password");
  // The link is brought up before anything is sent, so the silence checked below is the host's
  // answer to an unproven viewer and not a connection still in progress.
  fixture.pumpUntil([&] { return viewer.stream() && viewer.stream()->connected && viewer.stream()->negotiated; });
  fixture.pumpTimes(20);
  viewer.files().listDefault();
  viewer.sendInstantMessage("let me in");
  fixture.pumpTimes(20);
  EXPECT_EQ(viewer.files().listingsReceived(), 0);
  EXPECT_TRUE(fixture.view.shown.empty());
}

}  // namespace
}  // namespace pendrel
