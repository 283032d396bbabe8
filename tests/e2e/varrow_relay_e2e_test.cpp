// varrow's Friends menu reaching a friend's desktop through the service's relay, every part a
// real process on loopback: corvane-server, pendrel under one private X server (its share
// listening where the service's address does not lead) and varrow under another (waiting for
// the reverse connection where nobody reaches it), both driven through their windows.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ticks.h"
#include "screen/color_tables.h"
#include "tests/e2e/depth_oracle.h"
#include "tests/e2e/host_run.h"
#include "tests/e2e/running_host.h"
#include "tests/e2e/viewer_run.h"
#include "tests/e2e/window_driver.h"
#include "tests/e2e/x_probe.h"
#include "tests/support/child_process.h"
#include "tests/support/service_port.h"
#include "tools/varrow/picture_view.h"
#include "tools/viewer/rendezvous_viewer.h"

namespace pendrel::e2e {
namespace {

// pendrel's login window and friends list (window-relative centres).
constexpr int loginNameX = 210, loginNameY = 24, loginPasswordY = 56, loginButtonY = 130;
constexpr int friendsAddX = 67, friendsAddY = 118;
// varrow's Friends window.
constexpr int serviceHostX = 195, servicePortX = 317, serviceY = 22, nameX = 230, nameY = 52, passwordY = 82;
constexpr int logInX = 62, logInY = 114, firstFriendX = 100, firstFriendY = 152;
constexpr int newFriendX = 127, addFriendX = 302, addFriendY = 370, requestX = 180, requestY = 402;
// The picture area's top-left corner in varrow's window, below the menu bar, and the menus'
// titles on the bar.
constexpr int pictureTop = 25, menuBarY = 12, connectionMenuX = 40, friendsMenuX = 115;
// The relay user ann's pendrel shares as, instead of the defaults.
constexpr const char* relayUser = "annsrelay";
constexpr const char* relayPassword = "Relay-Pass-7";

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs) {
  const double deadline = monotonicMs() + timeoutMs;
  while (!predicate()) {
    if (monotonicMs() >= deadline) return false;
    pauseMs(20);
  }
  return true;
}

class VarrowRelayRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pendrel-varrow-relay-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_TRUE(startService());
    testsupport::xvfbOptions viewerScreen;
    viewerScreen.width = 1024;
    viewerScreen.height = 760;
    ASSERT_TRUE(viewerServer_.start(viewerScreen));
    viewerDriver_ = std::make_unique<windowDriver>(viewerServer_);
    ASSERT_TRUE(viewerDriver_->ok());
  }
  void TearDown() override {
    varrow_.stop();
    viewerDriver_.reset();
    viewerServer_.stop();
    hostDriver_.reset();
    host_.stop();
    service_.stop(2000);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  bool startService() {
    const std::string log = folder_ + "/service.log";
    if (!service_.start(CORVANE_SERVER_PATH,
                        {"--listen", "127.0.0.1", "--port", "0", "--database", folder_ + "/corvane.db", "--offer-timeout",
                         "3"},
                        {}, log))
      return false;
    servicePort_ = testsupport::waitForServicePort(log, 5000);
    return servicePort_ > 0;
  }

  void createAccount(const char* name, const char* password) {
    monotonicTickClock clock;
    collectingReporter report;
    rendezvousViewer maker(clock, report);
    ASSERT_TRUE(maker.createAccount("127.0.0.1", servicePort_, name, password));
    ASSERT_TRUE(waitUntil([&] {
      maker.poll();
      return maker.phase() == rendezvousPhase::created;
    }, 5000));
  }

  // ann shares in pendrel, logged in to the service, with bob allowed without asking.
  void startAnn() {
    hostOptions options;
    options.width = 640;
    options.height = 400;
    options.preferences = {{"corvanehost", "127.0.0.1"},
                           {"corvaneport", std::to_string(servicePort_)},
                           {"reverseport", std::to_string(freeLoopbackPort())},
                           {"autoallowfriend", "bob"},
                           {"listenaddress", "127.0.0.2"},
                           // Relay credentials of ann's own, which varrow is given below.
                           {"relayusername", relayUser},
                           {"relayuserpassword", relayPassword}};
    ASSERT_TRUE(host_.start(PENDREL_HOST_PROGRAM, options)) << host_.hostOutput();
    hostDriver_ = std::make_unique<windowDriver>(host_.xServer());
    ASSERT_TRUE(hostDriver_->ok());
    const std::optional<Window> login = hostDriver_->waitForWindow("Login to Corvane", 10000);
    ASSERT_TRUE(login.has_value());
    ASSERT_TRUE(hostDriver_->fill(*login, loginNameX, loginNameY, "ann"));
    ASSERT_TRUE(hostDriver_->click(*login, loginNameX, loginPasswordY));
    ASSERT_TRUE(hostDriver_->type("ann-Pass-1"));
    ASSERT_TRUE(hostDriver_->click(*login, loginNameX, loginButtonY));
    ASSERT_TRUE(hostDriver_->waitForWindow("ann's Friends List", 10000).has_value()) << host_.hostOutput();
  }

  // varrow without a host to connect to: the connect dialog is cancelled, Friends opened.
  void startVarrow() {
    const std::string passwordFile = folder_ + "/relay-password";
    std::ofstream(passwordFile) << relayPassword << "\n";
    ASSERT_TRUE(varrow_.start(PENDREL_VARROW_PROGRAM,
                              {"--reverse-address", "127.0.0.3", "--relay-user", relayUser, "--relay-password-file",
                               passwordFile},
                              viewerServer_.environment(), folder_ + "/varrow.log"));
    const std::optional<Window> dialog = viewerDriver_->waitForWindow("Connect to a Pendrel host", 10000);
    ASSERT_TRUE(dialog.has_value());
    ASSERT_TRUE(viewerDriver_->click(*dialog, 10, 10));
    ASSERT_TRUE(viewerDriver_->key("Escape"));
    ASSERT_TRUE(viewerDriver_->waitUntilGone("Connect to a Pendrel host", 5000));
    const std::optional<Window> main = viewerDriver_->waitForWindow("varrow", 5000);
    ASSERT_TRUE(main.has_value());
    varrowWindow_ = *main;
    for (int attempt = 0; attempt < 3 && !friends_; ++attempt) {
      ASSERT_TRUE(viewerDriver_->click(varrowWindow_, friendsMenuX, menuBarY));
      pauseMs(300);
      ASSERT_TRUE(viewerDriver_->key("Down Return"));
      friends_ = viewerDriver_->waitForWindow("Friends", 3000).value_or(0);
      if (!friends_) viewerDriver_->key("Escape");
    }
    ASSERT_NE(friends_, 0u);
  }

  // xdotool on varrow's display.
  bool viewerTool(const std::vector<std::string>& args) {
    testsupport::childProcess tool;
    return tool.start("xdotool", args, viewerServer_.environment(), folder_ + "/xdotool.log") && tool.waitForExit(15000) == 0;
  }

  // What varrow's window shows against the host's screen at depth 8.
  long pictureDifferences(Display* host, Display* viewer, Window shown, std::string* first) {
    int width = 0, height = 0;
    const std::vector<uint32_t> screen = readScreen(host, width, height);
    XImage* image = XGetImage(viewer, shown, 0, pictureTop, width, height, AllPlanes, ZPixmap);
    if (!image) return static_cast<long>(width) * height;
    long count = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t expected = pictureColor(8, expectedIndex8(screen[static_cast<size_t>(y) * width + x]), palette_);
        const uint32_t held = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
        if (held != expected && count++ == 0 && first)
          *first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(held) + " not " +
                   std::to_string(expected);
      }
    XDestroyImage(image);
    return count;
  }

  std::string folder_;
  testsupport::childProcess service_;
  int servicePort_ = 0;
  runningHost host_;
  std::unique_ptr<windowDriver> hostDriver_;
  testsupport::xvfbServer viewerServer_;
  std::unique_ptr<windowDriver> viewerDriver_;
  testsupport::childProcess varrow_;
  Window varrowWindow_ = 0;
  Window friends_ = 0;
  uint32_t palette_[paletteSize] = {};
};

TEST_F(VarrowRelayRun, AFriendsDesktopReachableNeitherWayShowsInVarrowTakesItsInputAndEndsWithDisconnect) {
  initColorMap(palette_);
  ASSERT_NO_FATAL_FAILURE(createAccount("ann", "ann-Pass-1"));
  ASSERT_NO_FATAL_FAILURE(createAccount("bob", "bob-Pass-1"));
  ASSERT_NO_FATAL_FAILURE(startAnn());
  const int ownPort = host_.port();
  xProbeWindow probe;
  ASSERT_TRUE(probe.open(host_.xServer().display(), 100, 80, 300, 200));
  ASSERT_NO_FATAL_FAILURE(startVarrow());

  // bob logs in from varrow's Friends window and asks ann for friendship; ann adds him back.
  ASSERT_TRUE(viewerDriver_->fill(friends_, serviceHostX, serviceY, "127.0.0.1"));
  ASSERT_TRUE(viewerDriver_->fill(friends_, servicePortX, serviceY, std::to_string(servicePort_)));
  ASSERT_TRUE(viewerDriver_->fill(friends_, nameX, nameY, "bob"));
  ASSERT_TRUE(viewerDriver_->fill(friends_, nameX, passwordY, "bob-Pass-1"));
  ASSERT_TRUE(viewerDriver_->click(friends_, logInX, logInY));
  pauseMs(1500);
  ASSERT_TRUE(viewerDriver_->fill(friends_, newFriendX, addFriendY, "ann"));
  ASSERT_TRUE(viewerDriver_->click(friends_, addFriendX, addFriendY));
  pauseMs(500);
  const Window list = hostDriver_->window("ann's Friends List").value_or(0);
  ASSERT_TRUE(hostDriver_->click(list, friendsAddX, friendsAddY));
  const std::optional<shownDialog> ask = hostDriver_->waitForDialog("Friend's UserName:", 5000);
  ASSERT_TRUE(ask.has_value());
  ASSERT_TRUE(hostDriver_->answer(*ask, "ctrl+a"));
  ASSERT_TRUE(hostDriver_->type("bob"));
  ASSERT_TRUE(hostDriver_->key("Return"));
  pauseMs(1500);

  // bob picks ann and asks for control: the direct and the reverse way fail, the relay carries it.
  ASSERT_TRUE(viewerDriver_->click(friends_, firstFriendX, firstFriendY));
  ASSERT_TRUE(viewerDriver_->click(friends_, requestX, requestY));
  // The Friends window goes beside the picture, which is then read from the screen.
  ASSERT_TRUE(viewerTool({"windowmove", std::to_string(friends_), "650", "20"}));
  const std::optional<Window> viewing = viewerDriver_->waitForWindow("ann - varrow", 40000);
  ASSERT_TRUE(viewing.has_value()) << host_.hostOutput();

  Display* hostDisplay = XOpenDisplay(host_.xServer().display().c_str());
  Display* viewerDisplay = XOpenDisplay(viewerServer_.display().c_str());
  ASSERT_TRUE(hostDisplay && viewerDisplay);
  std::string first;
  long differences = -1;
  ASSERT_TRUE(waitUntil([&] { return (differences = pictureDifferences(hostDisplay, viewerDisplay, *viewing, &first)) == 0; },
                        30000))
      << differences << " pixels differ, first " << first;
  EXPECT_FALSE(isListening(ownPort)) << "the direct share is off while the relayed one runs";

  // A click over the probe's place in the picture lands on the probe on the host, and typing
  // over the picture reaches it.
  int probeX = 0, probeY = 0, windowX = 0, windowY = 0;
  Window child;
  XTranslateCoordinates(probe.display(), probe.window(), DefaultRootWindow(probe.display()), 0, 0, &probeX, &probeY,
                        &child);
  XTranslateCoordinates(viewerDisplay, *viewing, DefaultRootWindow(viewerDisplay), 0, pictureTop, &windowX, &windowY,
                        &child);
  XCloseDisplay(viewerDisplay);
  XCloseDisplay(hostDisplay);
  const int targetX = probeX + 40, targetY = probeY + 30;
  ASSERT_TRUE(viewerTool({"mousemove", std::to_string(windowX + targetX), std::to_string(windowY + targetY), "click", "1"}));
  EXPECT_TRUE(probe.pumpUntil(
      [&] { return !probe.buttons.empty() && probe.buttons[0].x == targetX && probe.buttons[0].y == targetY; }, 10000))
      << "no click at " << targetX << "," << targetY;
  probe.focus();
  ASSERT_TRUE(viewerTool({"type", "--delay", "30", "Through the relay 8!"}));
  EXPECT_TRUE(probe.pumpUntil([&] { return probe.typed == "Through the relay 8!"; }, 10000)) << probe.typed;

  // Connection > Disconnect ends the relayed share on ann's side, and her own share is back.
  ASSERT_TRUE(viewerDriver_->click(*viewing, connectionMenuX, menuBarY));
  pauseMs(300);
  ASSERT_TRUE(viewerDriver_->key("Down Down Return"));
  EXPECT_TRUE(viewerDriver_->waitForWindow("varrow", 10000).has_value());
  EXPECT_TRUE(waitUntil([&] { return host_.hostOutput().find("alert: The remote user has disconnected from you on ") !=
                                     std::string::npos; },
                        10000))
      << host_.hostOutput();
  EXPECT_TRUE(waitForListening(ownPort, true, 10000)) << host_.hostOutput();
}

}  // namespace
}  // namespace pendrel::e2e
