// varrow's "Shared Files" and "Instant Message" windows against a host session on loopback:
// a listing with a name that carries FLTK's formatting characters, a download into the
// chosen folder, an upload whose name the host already has (another one is asked for), and
// a conversation in the message window with the echo and the typing status.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <filesystem>
#include <fstream>

#include "session/session_files.h"
#include "session/session_instant_messages.h"
#include "tests/session/session_fixture.h"
#include "tests/support/xvfb_server.h"
#include "tools/varrow/files_window.h"
#include "tools/varrow/message_window.h"

// FLTK's Xft fonts keep the fontconfig patterns they matched for the life of the process;
// that is the library's cache, not a leak of the windows tested here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace pendrel {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, so this can be polled before a download has created the
// file. The stream iterators keep white space and line ends.
std::string readAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The fixture runs both ends: files_ and messages_ serve the host's side, while the window under
// test works on viewer_. One X server is shared by the whole suite, but every test gets its own
// session and folder.
class VarrowCollaborationWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testsupport::xvfbServer;
    ASSERT_TRUE(server_->start());
    // FLTK has to learn the display's name before it opens its connection, which the first window
    // would cause.
    Fl::display(server_->display().c_str());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    char pattern[] = "/tmp/pendrel-varrow-files-XXXXXX";
    base_ = mkdtemp(pattern);
    // Only "local" is made here. The tests write straight into "Shared", so that folder must exist
    // by the time SetUp ends.
    fs::create_directories(base_ / "local");
    files_.openUpLoadDirectory(base_ / "Shared");
    ASSERT_TRUE(fixture_.start());
    viewer_ = &fixture_.readyViewer();
    ASSERT_EQ(viewer_->phase(), viewerPhase::ready);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  static testsupport::xvfbServer* server_;
  testing::sessionFixture fixture_;
  // files_ and messages_ are built from fixture_'s host, so they must stay declared after it; they
  // are then also destroyed before it.
  sessionFiles files_{*fixture_.host, fixture_.hostReports};
  sessionInstantMessages messages_{*fixture_.host, nullptr};
  viewerSession* viewer_ = nullptr;
  fs::path base_;
};
testsupport::xvfbServer* VarrowCollaborationWindows::server_ = nullptr;

TEST_F(VarrowCollaborationWindows, FilesWindowDownloadsAndUploadsUnderAnotherNameWhenTaken) {
  // FLTK's browser reads a leading "@C1" as a colour code, and "%" is special to printf-style
  // calls; the name has to come through both untouched.
  std::ofstream(base_ / "Shared" / "@C1 100%.txt") << "from the host";
  std::ofstream(base_ / "Shared" / "notes.txt") << "on the host";
  std::ofstream(base_ / "local" / "notes.txt") << "from the viewer";
  std::vector<std::string> askedAbout;
  // These callbacks stand in for the dialogs, so no user is needed. They capture locals by
  // reference, and askedAbout is declared before the window so that it outlives it.
  filesWindowQuestions questions;
  questions.chooseDownloadFolder = [&]() -> std::optional<fs::path> { return base_ / "local" / "in"; };
  questions.chooseUploadFile = [&]() -> std::optional<fs::path> { return base_ / "local" / "notes.txt"; };
  questions.chooseOtherName = [&](const std::string& taken) -> std::optional<std::string> {
    askedAbout.push_back(taken);
    return std::string("notes from the viewer.txt");
  };
  questions.replaceLocalFile = [](const fs::path&) { return false; };
  fs::create_directories(base_ / "local" / "in");
  filesWindow window(*viewer_, std::move(questions));
  // periodic runs before each look at the condition, so the window keeps working while the session
  // is pumped.
  auto pumpWindow = [&](const std::function<bool()>& done) {
    return fixture_.pumpUntil([&] {
      window.periodic();
      return done();
    });
  };

  window.refreshClicked();
  ASSERT_TRUE(pumpWindow([&] { return viewer_->files().listingsReceived() == 1; }));
  // The wait above ends on the session's count, not on the browser's lines; one more round lets
  // the window show the listing.
  window.periodic();
  // The cast is unchecked and relies on the browser being the window's first child; adding a
  // widget before it breaks the test.
  auto* list = static_cast<Fl_Hold_Browser*>(window.child(0));
  ASSERT_EQ(list->size(), 2);
  // Browser lines count from 1, so 0 can mean not found. Only the start of each line is compared,
  // as more may follow the name.
  int formatted = 0;
  for (int line = 1; line <= 2; ++line)
    if (std::string(list->text(line)).rfind("@C1 100%.txt", 0) == 0) formatted = line;
  ASSERT_NE(formatted, 0) << "the name is listed as it is";

  list->value(formatted);
  window.downloadClicked();
  // Waits for the full contents, since the file may exist before all of its bytes have arrived.
  ASSERT_TRUE(pumpWindow([&] { return readAll(base_ / "local" / "in" / "@C1 100%.txt") == "from the host"; }));
  EXPECT_NE(window.statusText().find("Downloaded @C1 100%.txt"), std::string::npos) << window.statusText();

  window.uploadClicked();
  ASSERT_TRUE(pumpWindow([&] { return fs::exists(base_ / "Shared" / "notes from the viewer.txt"); }));
  // Exactly one question, about the name already taken: the new name was accepted at once.
  EXPECT_EQ(askedAbout, std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(readAll(base_ / "Shared" / "notes from the viewer.txt"), "from the viewer");
  EXPECT_EQ(readAll(base_ / "Shared" / "notes.txt"), "on the host") << "the host's file is kept";
  // The file can be on the host's disk before the viewer hears of it, so the status needs more
  // pumping.
  ASSERT_TRUE(pumpWindow([&] { return window.statusText().rfind("Uploaded", 0) == 0; })) << window.statusText();
}

TEST_F(VarrowCollaborationWindows, MessageWindowShowsTheEchoAndTheHostsText) {
  messageWindow window(*viewer_, fixture_.clock);
  auto* entry = static_cast<Fl_Input*>(window.child(4));
  // "@b" is FLTK's code for bold, and the host's text below carries "%s"; both must appear as
  // typed.
  entry->value("hello @b host");
  window.sendClicked();
  // Checked before any pumping: the entry is emptied by the click itself, not by the echo.
  EXPECT_STREQ(entry->value(), "");
  messages_.sendInstantMessage("Host: hello %s viewer");
  // The echo and the host's text may arrive in either order, so both orders are accepted. "Host: "
  // is part of the text sent, while "Varrow User: " was not typed and is added on the way.
  ASSERT_TRUE(fixture_.pumpUntil([&] {
    window.periodic();
    return window.conversationText() == "Varrow User: hello @b host\nHost: hello %s viewer\n" ||
           window.conversationText() == "Host: hello %s viewer\nVarrow User: hello @b host\n";
  })) << window.conversationText();
  EXPECT_TRUE(window.shown()) << "a text brings the window up";
}

}  // namespace
}  // namespace pendrel
