// Instant messages and files under X: the real pendrel and a library viewer. A message from
// the viewer opens the host's "Instant Message" window and comes back as its echo; the
// host's user types an answer into that window (the viewer sees the typing notice and the
// message); 20 MB of random bytes go down and another 20 MB up, byte for byte; every name the
// host must refuse leaves the file system as it was, inside "Shared" and around it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "channels/text_messages.h"
#include "tests/e2e/running_host.h"
#include "tests/e2e/viewer_run.h"
#include "tests/e2e/x_probe.h"

namespace pendrel::e2e {
namespace {

namespace fs = std::filesystem;

// Hashes the file in 64 KiB blocks and returns lower-case hex. A file that cannot be opened yields
// the hash of empty input, so wait for the file to exist before comparing.
std::string sha256Of(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  std::vector<char> block(1 << 16);
  // The last read usually comes up short and fails the stream, yet gcount still holds its bytes;
  // without the second condition that tail would go unhashed. For 20,000,000 bytes that is 305
  // full blocks and a tail of 11,520.
  while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0)
    EVP_DigestUpdate(context, block.data(), static_cast<size_t>(file.gcount()));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned int index = 0; index < length; ++index) {
    // The high four bits come first, so the byte 0xAF becomes "af".
    text += hex[digest[index] >> 4];
    text += hex[digest[index] & 15];
  }
  return text;
}

// The same seed and size give the same bytes on each run, so a failing transfer can be repeated
// with identical data.
void writeRandomFile(const fs::path& path, size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::vector<uint64_t> block(1 << 13);
  std::ofstream file(path, std::ios::binary);
  for (size_t written = 0; written < size;) {
    for (uint64_t& word : block) word = random();
    // One block is 8192 words of 8 bytes, 65,536 in all; the minimum cuts the last write so that
    // the file ends exactly at size.
    const size_t now = std::min(size - written, block.size() * sizeof(uint64_t));
    file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(now));
    written += now;
  }
}

// Every item under root (links not followed) with its kind, size and, for small files, bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Content enters as a SHA-256, so a rewrite that keeps the size still shows. The map sorts by
  // relative path, which makes two snapshots comparable whatever order the directory is read in.
  std::map<std::string, std::string> items;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string name = fs::relative(it->path(), root).string();
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // be recorded as a folder and its target lost.
    if (it->is_symlink())
      items[name] = "link " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      items[name] = "folder";
    else
      items[name] = "file " + std::to_string(it->file_size()) + " " + sha256Of(it->path());
  }
  return items;
}

// Each test gets its own host, a second connection to the host's X server for looking at windows,
// and a logged-in viewer. The viewer advances only while it is polled, so the helpers wait through
// viewer_ instead of sleeping.
class InstantMessageAndFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostOptions options;
    options.width = 1024;
    options.height = 700;
    ASSERT_TRUE(host_.start(PENDREL_HOST_PROGRAM, options)) << host_.hostOutput();
    display_ = XOpenDisplay(host_.xServer().display().c_str());
    ASSERT_NE(display_, nullptr);
    shared_ = fs::path(host_.folder()) / "data" / "pendrel" / "Shared";
    local_ = fs::path(host_.folder()) / "viewer";
    fs::create_directories(local_);
    viewerWishes wishes;
    wishes.maxOutstanding = 8;
    ASSERT_TRUE(viewer_.connect(host_.port(), host_.options().user, host_.options().password, wishes));
    ASSERT_TRUE(viewer_.waitReady()) << viewer_.session().endReason() << "\n" << host_.hostOutput();
    ASSERT_TRUE(fs::is_directory(shared_)) << "the host made its upload folder at start-up";
  }
  // Runs after a failed SetUp as well, hence the null check. The display is closed before the host
  // is stopped, because its X server belongs to the host run.
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    host_.stop();
  }

  bool xdotool(const std::vector<std::string>& args) {
    testsupport::childProcess tool;
    if (!tool.start("xdotool", args, host_.environment(), host_.folder() + "/xdotool.log")) return false;
    // Polling the viewer while the tool runs keeps its connection served. The steps of 5 ms add up
    // to about 15 s before waitForExit gets a last second; an exit code other than 0 counts as
    // failure.
    for (int waited = 0; waited < 15000 && tool.running(); waited += 5) viewer_.pollFor(5);
    return tool.waitForExit(1000) == 0;
  }
  Window waitForWindow(const std::string& name) {
    Window found = 0;
    viewer_.pollUntil(
        [&] {
          // The lookup comes first and guards the attribute request, since asking X about window 0
          // raises an error that ends the process by default. Being viewable matters because the
          // tests click into the window next.
          found = findWindowNamed(display_, name);
          XWindowAttributes attributes{};
          return found && XGetWindowAttributes(display_, found, &attributes) && attributes.map_state == IsViewable;
        },
        10000);
    return found;
  }
  // Takes window-relative coordinates and adds the window's current origin, so the caller need not
  // know where the window manager put it.
  bool mouseTo(Window window, int x, int y) {
    int left = 0, top = 0;
    windowOrigin(display_, window, left, top);
    return xdotool({"mousemove", "--sync", std::to_string(left + x), std::to_string(top + y)});
  }
  bool urgent(Window window) {
    // X returns null for a window without hints; otherwise the block belongs to the caller, so the
    // flag is read before XFree.
    XWMHints* hints = XGetWMHints(display_, window);
    const bool marked = hints && (hints->flags & XUrgencyHint);
    if (hints) XFree(hints);
    return marked;
  }
  // The names and sizes of the host's listing of its upload folder, asked for afresh.
  std::map<std::string, uint64_t> listing() {
    viewerFiles& files = viewer_.session().files();
    // The count is taken before asking, so that a listing received earlier cannot pass for the
    // answer.
    const int32_t before = files.listingsReceived();
    files.listDefault();
    EXPECT_TRUE(viewer_.pollUntil([&] { return files.listingsReceived() > before; }, 10000));
    std::map<std::string, uint64_t> entries;
    for (int32_t index = 0; index < files.listing().totalInList; ++index)
      entries[files.listing().entries[index].name] = files.listing().entries[index].size;
    return entries;
  }
  // Gives the position in the listing received last, or -1 when the name is absent. Call listing()
  // first; the index is what download() takes and it holds just for that listing.
  int32_t indexOf(const std::string& name) {
    const directoryListing& found = viewer_.session().files().listing();
    for (int32_t index = 0; index < found.totalInList; ++index)
      if (name == found.entries[index].name) return index;
    return -1;
  }

  runningHost host_;
  viewerRun viewer_;
  Display* display_ = nullptr;
  fs::path shared_, local_;
};

TEST_F(InstantMessageAndFileTest, AMessageEachWayWithTheTypingNotice) {
  viewerSession& session = viewer_.session();
  // Network text is shown as it is: no toolkit codes, no formats.
  ASSERT_EQ(session.sendInstantMessage("Viewer: hello host @b %s %d"), 0);
  const Window window = waitForWindow("Instant Message");
  ASSERT_NE(window, 0u) << host_.hostOutput();
  // The echo is the first entry, index 0; the answer typed on the host is therefore looked for at
  // index 1 further down.
  ASSERT_TRUE(viewer_.pollUntil([&] { return !session.instantMessages().empty(); }, 10000));
  EXPECT_EQ(session.instantMessages()[0].type, instantMessageEchoType);
  EXPECT_EQ(session.instantMessages()[0].text, "Viewer: hello host @b %s %d\n");

  // The host's user types an answer into the entry and presses Return.
  ASSERT_TRUE(mouseTo(window, 23 + 40, 215 + 20));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "typed on the host"}));
  // Waits for at least one notice, then checks for exactly one while the text is still unsent, so
  // that the count covers the typing alone.
  ASSERT_TRUE(viewer_.pollUntil([&] { return session.typingNotices() >= 1; }, 10000));
  EXPECT_EQ(session.typingNotices(), 1) << "seventeen quick keys make one typing notice";
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(viewer_.pollUntil([&] { return session.instantMessages().size() == 2; }, 10000)) << host_.hostOutput();
  EXPECT_EQ(session.instantMessages()[1].type, instantMessageType);
  EXPECT_EQ(session.instantMessages()[1].text, "UnamedUser: typed on the host\n");

  // A message while another application is in front marks the window until Pendrel's window
  // is active again.
  xProbeWindow other;
  ASSERT_TRUE(other.open(host_.xServer().display(), 500, 300, 300, 200, "other application"));
  // Activation is awaited by --sync, and the short poll after it lets the host notice that it lost
  // the front before the next message arrives.
  ASSERT_TRUE(xdotool({"search", "--sync", "--name", "^other application$", "windowactivate", "--sync"}));
  viewer_.pollFor(200);
  ASSERT_EQ(session.sendInstantMessage("Viewer: are you there?"), 0);
  ASSERT_TRUE(viewer_.pollUntil([&] { return urgent(window); }, 10000)) << host_.hostOutput();
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", std::to_string(window)}));
  EXPECT_TRUE(viewer_.pollUntil([&] { return !urgent(window); }, 10000));
}

TEST_F(InstantMessageAndFileTest, TwentyMegabytesEachWayArriveByteForByte) {
  constexpr size_t size = 20 * 1000 * 1000;
  // Different seeds give the two files different content, so a transfer that mixed them up would
  // fail the hash comparison.
  writeRandomFile(shared_ / "down.bin", size, 11);
  writeRandomFile(local_ / "up.bin", size, 12);
  // Besides checking the folder, this call fetches the listing in which indexOf looks up
  // "down.bin" below.
  const auto before = listing();
  EXPECT_EQ(before, (std::map<std::string, uint64_t>{{"down.bin", size}}));

  viewerFiles& files = viewer_.session().files();
  ASSERT_TRUE(files.download(indexOf("down.bin"), local_ / "down.bin"));
  // The wait ends when the state leaves receiving, whether by success or failure; the assertion
  // after it then tells the two apart and prints the problem without sitting out the minute.
  ASSERT_TRUE(viewer_.pollUntil([&] { return files.download() != downloadState::receiving; }, 60000));
  ASSERT_EQ(files.download(), downloadState::done) << files.problem();
  EXPECT_EQ(files.downloadReceived(), size);
  EXPECT_EQ(sha256Of(local_ / "down.bin"), sha256Of(shared_ / "down.bin"));

  ASSERT_TRUE(files.upload(local_ / "up.bin", "up.bin"));
  ASSERT_TRUE(viewer_.pollUntil([&] { return files.upload() == uploadState::done || files.upload() == uploadState::failed; },
                                60000));
  ASSERT_EQ(files.upload(), uploadState::done) << files.problem();
  // The viewer's own done state says nothing about the name on the host's disk, so the file's
  // appearance is awaited before it is hashed.
  ASSERT_TRUE(viewer_.pollUntil([&] { return fs::exists(shared_ / "up.bin"); }, 10000));
  EXPECT_EQ(sha256Of(shared_ / "up.bin"), sha256Of(local_ / "up.bin"));
  EXPECT_EQ(listing(), (std::map<std::string, uint64_t>{{"down.bin", size}, {"up.bin", size}}));
}

TEST_F(InstantMessageAndFileTest, EveryRefusedUploadNameLeavesTheFileSystemAsItWas) {
  fs::create_directories(shared_ / "inner");
  std::ofstream(shared_ / "kept.txt") << "kept";
  std::ofstream(local_ / "payload.bin") << "payload that must not land anywhere";
  // The host's data folder holds "Shared" and what lies around it.
  const fs::path around = fs::path(host_.folder()) / "data";
  std::ofstream(around / "beside-shared.txt") << "beside";
  // Taken after the kept file, the inner folder and the neighbour exist; anything created later
  // under "data" would count as a change.
  const auto aroundBefore = snapshot(around);
  // "inner" really exists, so "inner/../../escape.bin" would resolve to a place beside "Shared".
  // The last name is 256 characters, one more than the usual 255-byte limit for a file name on
  // Linux.
  const std::vector<std::string> names = {"", ".", "..", "../escape.bin", "inner/../../escape.bin", "/tmp/escape.bin",
                                          std::string(256, 'n')};
  viewerFiles& files = viewer_.session().files();
  for (const std::string& name : names) {
    SCOPED_TRACE("name \"" + name.substr(0, 40) + "\"");
    // Each name goes through both forms of upload, which report a refusal differently: nameTaken
    // with the check, failed without it.
    for (const bool check : {true, false}) {
      // Counted before the upload so that the alert awaited below must be a new one, not that of
      // the previous round.
      const size_t alerts = host_.alertLines().size();
      ASSERT_TRUE(files.upload(local_ / "payload.bin", name, check));
      const uploadState refused = check ? uploadState::nameTaken : uploadState::failed;
      ASSERT_TRUE(viewer_.pollUntil([&] { return files.upload() == refused; }, 10000))
          << "state " << int(files.upload()) << "\n" << host_.hostOutput();
      ASSERT_TRUE(viewer_.pollUntil([&] { return host_.alertLines().size() > alerts; }, 10000));
      EXPECT_NE(host_.alertLines().back().find("Refused the file name"), std::string::npos) << host_.alertLines().back();
      // Leaves a late write time to reach the disk before the snapshots are compared.
      viewer_.pollFor(100);
      EXPECT_EQ(snapshot(around), aroundBefore);
    }
  }
  // This path lies outside the snapshot, so the absolute name needs a check of its own.
  EXPECT_FALSE(fs::exists("/tmp/escape.bin"));
  // Seven names in two forms make 14 refusals, and the session must have survived them all.
  EXPECT_EQ(viewer_.session().phase(), viewerPhase::ready);
}

}  // namespace
}  // namespace pendrel::e2e
