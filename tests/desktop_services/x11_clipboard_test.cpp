/*
 * Exchanges clipboard text with a real xclip process on a private Xvfb display, in both
 * directions. When we own the clipboard, xclip can only finish if the test keeps serving requests,
 * so runXclip pumps our side while it waits. When xclip owns it, the tests retry, because
 * ownership moves some time after the process starts. UTF-8, Latin-1, an empty clipboard and an
 * owner without text are covered.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/x11_clipboard.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

namespace pendrel {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start({.width = 640, .height = 480, .depth = 24, .withMitShm = true,
                              .withWindowManager = false, .extraArguments = {}}));
    ASSERT_TRUE(clipboard.open(server.display().c_str()));
    folder = std::filesystem::temp_directory_path() / ("pendrel-clipboard-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Runs xclip with args while serving our clipboard; returns what it printed.
  std::string runXclip(const std::vector<std::string>& args) {
    testsupport::childProcess xclip;
    // The counter gives each run its own output file, so a test that calls xclip several times
    // never reads an earlier result.
    const std::filesystem::path output = folder / ("xclip-" + std::to_string(++runs) + ".out");
    EXPECT_TRUE(xclip.start("xclip", args, server.environment(), output.string()));
    int status = -1;
    // Serving and waiting must alternate in this one thread: xclip blocks until we answer its
    // request, so a plain wait for its exit would stall. A status of -1 counts as still running,
    // and the loop gives up after 500 rounds of at most 10 ms waiting each.
    for (int waited = 0; waited < 5000 && status == -1; waited += 10) {
      clipboard.serviceRequests();
      clipboard.waitForEvents(10);
      status = xclip.waitForExit(0);
    }
    EXPECT_EQ(status, 0) << "xclip " << args.back();
    return readFile(output);
  }

  // Starts xclip as the clipboard's owner of the bytes in content.
  void xclipOwns(testsupport::childProcess& xclip, const std::string& content, const std::string& target) {
    const std::filesystem::path input = folder / "xclip.in";
    std::ofstream(input, std::ios::binary) << content;
    // With -quiet xclip stays in the foreground, so the child process started here is the one that
    // owns the selection.
    ASSERT_TRUE(xclip.start("xclip", {"-selection", "clipboard", "-quiet", "-t", target, "-i", input.string()},
                            server.environment(), (folder / "xclip.log").string()));
  }

  // Reads the clipboard until it holds expected (xclip takes it over a little after start).
  bool clipboardBecomes(const std::string& expected, std::string& text) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      // A successful read is not enough: until xclip has taken over, it may return the earlier
      // content, so the text is compared too.
      if (clipboard.readText(text, 1000) && text == expected) return true;
      usleep(30000);
    }
    return false;
  }

  // Members are destroyed in reverse order, so the clipboard goes before the server it is
  // connected to.
  testsupport::xvfbServer server;
  x11Clipboard clipboard;
  std::filesystem::path folder;
  int runs = 0;
};

TEST_F(X11ClipboardTest, OurTextReachesAnotherApplication) {
  // Mixes characters Latin-1 can hold with one it cannot: C3 A9 becomes the single byte E9, while
  // the check mark E2 9C 93 becomes one '?', not three.
  const std::string text = "h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93\nsecond line\ttab";
  ASSERT_TRUE(clipboard.setText(text.data(), text.size()));
  EXPECT_TRUE(clipboard.ownsClipboard());
  EXPECT_EQ(runXclip({"-selection", "clipboard", "-o"}), text);
  // Old clients get Latin-1; what it cannot hold becomes '?'.
  EXPECT_EQ(runXclip({"-selection", "clipboard", "-o", "-t", "STRING"}),
            "h\xE9llo w\xF6rld ?\nsecond line\ttab");
  const std::string targets = runXclip({"-selection", "clipboard", "-o", "-t", "TARGETS"});
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;

  // Our own text comes back without asking anyone.
  std::string back;
  ASSERT_TRUE(clipboard.readText(back, 1000));
  EXPECT_EQ(back, text);
}

TEST_F(X11ClipboardTest, AnotherApplicationsTextReachesUs) {
  const std::string text(5000, 'x');
  // We own the clipboard first, so that the final check sees ownership being lost and not merely
  // never gained.
  ASSERT_TRUE(clipboard.setText("ours", 4));
  testsupport::childProcess xclip;
  xclipOwns(xclip, "copied \xE2\x82\xAC elsewhere\n" + text, "UTF8_STRING");
  std::string received;
  EXPECT_TRUE(clipboardBecomes("copied \xE2\x82\xAC elsewhere\n" + text, received)) << received.substr(0, 40);
  clipboard.serviceRequests();
  EXPECT_FALSE(clipboard.ownsClipboard());
}

TEST_F(X11ClipboardTest, Latin1OnlyOwnerIsReadAsUtf8) {
  testsupport::childProcess xclip;
  // The lone byte E9 is not valid UTF-8; it has to arrive as the pair C3 A9.
  xclipOwns(xclip, "caf\xE9", "STRING");
  std::string received;
  EXPECT_TRUE(clipboardBecomes("caf\xC3\xA9", received)) << received;
}

TEST_F(X11ClipboardTest, EmptyClipboardAndOwnerThatRefuses) {
  std::string text = "stale";
  // An empty clipboard is a successful read that clears the old text, unlike the refusal below.
  ASSERT_TRUE(clipboard.readText(text, 1000));
  EXPECT_EQ(text, "");

  // An owner of nothing but an image: no text to be had.
  testsupport::childProcess xclip;
  xclipOwns(xclip, "\x89PNG", "image/png");
  bool refused = false;
  for (int attempt = 0; attempt < 100 && !refused; ++attempt) {
    // Each attempt needs a new request, since one made before xclip took over is answered from the
    // still empty clipboard and does not fail.
    clipboard.requestText();
    clipboardReply reply = clipboardReply::pending;
    for (int waited = 0; waited < 2000 && reply == clipboardReply::pending; waited += 10) {
      clipboard.serviceRequests();
      reply = clipboard.takeText(text);
      clipboard.waitForEvents(10);
    }
    refused = reply == clipboardReply::failed;
    if (!refused) usleep(30000);  // xclip not the owner yet
  }
  EXPECT_TRUE(refused) << text;
}

}  // namespace
}  // namespace pendrel
