// varrow itself, as a user drives it: on a second X server it connects to the real pendrel
// through its connect dialog (the password typed into the masked field), shows the host's
// screen in its window, and passes clicks and typing over the picture to the host.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/e2e/depth_oracle.h"
#include "tests/e2e/running_host.h"
#include "tests/e2e/viewer_run.h"
#include "tests/e2e/x_probe.h"
#include "tests/support/child_process.h"
#include "tools/varrow/picture_view.h"

namespace pendrel::e2e {
namespace {

// The picture area's top-left corner in varrow's window, below the menu bar.
constexpr int pictureTop = 25;

class VarrowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostOptions options;
    options.width = 640;
    options.height = 400;
    ASSERT_TRUE(host_.start(PENDREL_HOST_PROGRAM, options)) << host_.hostOutput();
    hostDisplay_ = XOpenDisplay(host_.xServer().display().c_str());
    testsupport::xvfbOptions viewerScreen;
    viewerScreen.width = 1024;
    viewerScreen.height = 700;
    ASSERT_TRUE(viewerServer_.start(viewerScreen));
    viewerDisplay_ = XOpenDisplay(viewerServer_.display().c_str());
    ASSERT_TRUE(hostDisplay_ && viewerDisplay_);
  }
  void TearDown() override {
    varrow_.stop();
    if (viewerDisplay_) XCloseDisplay(viewerDisplay_);
    if (hostDisplay_) XCloseDisplay(hostDisplay_);
    viewerServer_.stop();
    host_.stop();
  }

  // Runs xdotool on the viewer's display and waits for it.
  bool xdotool(const std::vector<std::string>& args) {
    testsupport::childProcess tool;
    if (!tool.start("xdotool", args, viewerServer_.environment(), host_.folder() + "/xdotool.log")) return false;
    return tool.waitForExit(15000) == 0;
  }

  // Starts varrow and answers its connect dialog as a user would.
  void connectWithVarrow() {
    const std::string address = "127.0.0.1:" + std::to_string(host_.port());
    ASSERT_TRUE(varrow_.start(PENDREL_VARROW_PROGRAM, {address, "--user", host_.options().user},
                              viewerServer_.environment(), host_.folder() + "/varrow.log"));
    ASSERT_TRUE(xdotool({"search", "--sync", "--name", "^Connect to a Pendrel host$", "windowfocus", "--sync"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", host_.options().password}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    // The title names the host once connected.
    for (int waited = 0; waited < 10000 && !pictureWindow_; waited += 50) {
      pictureWindow_ = findWindowNamed(viewerDisplay_, address + " - varrow");
      if (!pictureWindow_) pauseMs(50);
    }
    ASSERT_NE(pictureWindow_, 0u);
  }

  // How many pixels of varrow's picture differ from the host screen at 16 bits.
  long pictureDifferences(std::string* first) {
    int width = 0, height = 0;
    const auto screen = readScreen(hostDisplay_, width, height);
    XImage* shown = XGetImage(viewerDisplay_, pictureWindow_, 0, pictureTop, width, height, AllPlanes, ZPixmap);
    if (!shown) return static_cast<long>(width) * height;
    long count = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t expected = pictureColor(16, expectedValue16(screen[static_cast<size_t>(y) * width + x]), nullptr);
        const uint32_t held = static_cast<uint32_t>(XGetPixel(shown, x, y)) & 0xFFFFFF;
        if (held != expected && count++ == 0 && first)
          *first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(held) + " not " +
                   std::to_string(expected);
      }
    XDestroyImage(shown);
    return count;
  }

  bool waitForEqualPicture(std::string* first) {
    for (int waited = 0; waited < 20000; waited += 200) {
      if (pictureDifferences(first) == 0) return true;
      pauseMs(200);
    }
    return false;
  }

  runningHost host_;
  testsupport::xvfbServer viewerServer_;
  testsupport::childProcess varrow_;
  Display* hostDisplay_ = nullptr;
  Display* viewerDisplay_ = nullptr;
  Window pictureWindow_ = 0;
};

TEST_F(VarrowTest, ShowsTheHostScreenAndPassesClicksAndTyping) {
  xProbeWindow probe;
  ASSERT_TRUE(probe.open(host_.xServer().display(), 100, 80, 300, 200));
  openPictureWindow(hostDisplay_, 350, 150, 250, 200, 5);
  connectWithVarrow();
  std::string first;
  EXPECT_TRUE(waitForEqualPicture(&first)) << "varrow's picture differs from the host screen, first " << first << "\n"
                                           << host_.hostOutput();

  // A click over the probe's place in the picture lands on the probe on the host.
  int probeX = 0, probeY = 0;
  Window child;
  XTranslateCoordinates(probe.display(), probe.window(), DefaultRootWindow(probe.display()), 0, 0, &probeX, &probeY,
                        &child);
  int windowX = 0, windowY = 0;
  XTranslateCoordinates(viewerDisplay_, pictureWindow_, DefaultRootWindow(viewerDisplay_), 0, pictureTop, &windowX,
                        &windowY, &child);
  const int targetX = probeX + 40, targetY = probeY + 30;
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(windowX + targetX), std::to_string(windowY + targetY), "click", "1"}));
  EXPECT_TRUE(probe.pumpUntil(
      [&] { return !probe.buttons.empty() && probe.buttons[0].x == targetX && probe.buttons[0].y == targetY; }, 10000))
      << "no click at " << targetX << "," << targetY;
  probe.focus();

  // Typing over the picture reaches the host's focused client.
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "Typed via varrow 42!"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  EXPECT_TRUE(probe.pumpUntil([&] { return probe.typed.find('\r') != std::string::npos; }, 10000));
  EXPECT_EQ(probe.typed, "Typed via varrow 42!\r");
}

TEST_F(VarrowTest, AnEndedSessionLeavesNoPictureAndTheTitleNoHost) {
  openPictureWindow(hostDisplay_, 50, 50, 500, 300, 9);
  connectWithVarrow();
  std::string first;
  ASSERT_TRUE(waitForEqualPicture(&first)) << first;

  kill(host_.hostPid(), SIGTERM);  // the host quits and tells the viewer
  Window plain = 0;
  for (int waited = 0; waited < 10000 && !plain; waited += 50) {
    plain = findWindowNamed(viewerDisplay_, "varrow");
    if (!plain) pauseMs(50);
  }
  EXPECT_EQ(plain, pictureWindow_);
  // The window shows that the session ended instead of the host's last screen.
  int width = 0, height = 0;
  readScreen(hostDisplay_, width, height);
  pauseMs(300);
  // (The connect dialog that opens again may cover part of it.)
  EXPECT_GT(pictureDifferences(&first), static_cast<long>(width) * height * 3 / 4);
}

TEST(VarrowArguments, BadRelayOptionsStopBeforeAnyWindowWithAReason) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("varrow-args-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "empty");
  struct row {
    std::vector<std::string> args;
    const char* reason;
  };
  for (const row& r : {row{{"--relay-user"}, "--relay-user needs a name"},
                       row{{"--relay-password-file"}, "--relay-password-file needs a file"},
                       row{{"--relay-password-file", (folder / "missing").string()}, "no password in"},
                       row{{"--relay-password-file", (folder / "empty").string()}, "no password in"}}) {
    SCOPED_TRACE(r.reason);
    testsupport::childProcess varrow;
    const std::string log = (folder / "varrow.log").string();
    // No display: a window would fail, so an exit with the reason shows nothing was opened.
    ASSERT_TRUE(varrow.start(PENDREL_VARROW_PROGRAM, r.args, {"DISPLAY="}, log));
    const int status = varrow.waitForExit(10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    std::ifstream in(log);
    std::stringstream said;
    said << in.rdbuf();
    EXPECT_NE(said.str().find(r.reason), std::string::npos) << said.str();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pendrel::e2e
