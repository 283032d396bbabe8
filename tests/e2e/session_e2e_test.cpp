// The whole road under X: the real pendrel on a private X server, prepared by pendrel-prefs,
// and viewers from the viewer library on loopback. The viewer's picture must equal the
// screen, its input must reach real X clients, the clipboard must travel both ways, and
// every way a session ends must bring the host back to listening.
#include <gtest/gtest.h>

#include <chrono>

#include <signal.h>
#include <sys/stat.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <FL/Enumerations.H>

#include <algorithm>
#include <fstream>
#include <memory>

#include "tests/e2e/host_run.h"
#include "tests/e2e/running_host.h"
#include "tests/e2e/viewer_run.h"
#include "tests/e2e/x_probe.h"
#include "tools/varrow/key_translation.h"

namespace pendrel::e2e {
namespace {

// Searched for as part of a line, so whatever the host writes after "on " does not matter.
constexpr const char* disconnectedAlert = "The remote user has disconnected from you on ";

// Gives each test its own host and X connection. A test calls startHost() first, because the other
// helpers use the port, the display or the log that it sets up. The end of a session is recognised
// by counting alert lines in the host's log, so a count taken beforehand separates a new alert
// from older ones.
class HostTest : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros can only be used in functions that do.
  void startHost(int width, int height, bool damage = true) {
    hostOptions options;
    options.width = width;
    options.height = height;
    options.damage = damage;
    ASSERT_TRUE(host_.start(PENDREL_HOST_PROGRAM, options)) << host_.hostOutput();
    display_ = XOpenDisplay(host_.xServer().display().c_str());
    ASSERT_NE(display_, nullptr);
  }
  // Also runs after a failed start, hence the null check. The connection is closed before the X
  // server stops, because Xlib's default handler ends the whole process when it finds the server
  // gone.
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    host_.stop();
  }

  // Uses EXPECT, since a function with a return value cannot use ASSERT. The caller therefore gets
  // a viewer even when connecting failed, with the failure already recorded.
  std::unique_ptr<viewerRun> connectViewer(int depth, int maxOutstanding = 8) {
    auto viewer = std::make_unique<viewerRun>();
    viewerWishes wishes;
    wishes.resolution = depth;
    wishes.maxOutstanding = maxOutstanding;
    wishes.compressionLevel = 1;
    EXPECT_TRUE(viewer->connect(host_.port(), host_.options().user, host_.options().password, wishes));
    EXPECT_TRUE(viewer->waitReady()) << "viewer ended: " << viewer->session().endReason() << "\n"
                                     << host_.hostOutput();
    return viewer;
  }

  // Waits until the window manager and the clients have drawn, then reads the screen.
  std::vector<uint32_t> settledScreen(int& width, int& height) {
    // XSync waits only until the server has handled this connection's own requests. The window
    // manager and other clients draw on connections of their own, and the pause is for them.
    XSync(display_, False);
    pauseMs(300);
    return readScreen(display_, width, height);
  }

  // Polls the viewer until its picture equals the screen at its depth. The screen is read
  // again every second: a client that redraws late changes what the viewer must end up with.
  void expectPictureEqualsScreen(viewerRun& viewer, const char* after) {
    int width = 0, height = 0;
    auto screen = settledScreen(width, height);
    auto screenReadAt = std::chrono::steady_clock::now();
    pictureDifference difference;
    // No tile count equals -1, so the first round compares even if no tile arrives after this
    // point.
    int32_t comparedTiles = -1;
    const bool equal = viewer.pollUntil(
        [&] {
          // Resetting comparedTiles forces a comparison with the newly read screen. Without it, a
          // picture that was already right would go unnoticed until another tile came.
          if (std::chrono::steady_clock::now() - screenReadAt > std::chrono::seconds(1)) {
            screen = readScreen(display_, width, height);
            screenReadAt = std::chrono::steady_clock::now();
            comparedTiles = -1;
          }
          // Otherwise only a new tile can change the picture.
          if (viewer.session().tilesReceived() == comparedTiles) return false;
          comparedTiles = viewer.session().tilesReceived();
          difference = comparePicture(viewer.session().picture(), screen, width, height);
          return difference.count == 0;
        },
        15000);
    EXPECT_TRUE(equal) << after << ": " << difference.count << " pixels differ, " << difference.first;
  }

  // Disconnects and waits until the host has reset its session and listens again.
  void endSession(viewerRun& viewer) {
    // Counted before disconnecting, so that alerts of earlier sessions on the same host do not
    // satisfy the wait. In the third session of a test the count is 2, and the wait ends at 3.
    const size_t before = alertCount(disconnectedAlert);
    viewer.session().disconnect();
    viewer.pollFor(50);
    EXPECT_TRUE(waitForAlert(disconnectedAlert, before, 10000)) << host_.hostOutput();
    EXPECT_TRUE(waitForListening(host_.port(), true, 10000));
  }

  // The host listens again when a new viewer gets through to a picture.
  void expectHostListensAgain(const char* after) {
    ASSERT_TRUE(waitForListening(host_.port(), true, 40000)) << after;
    auto next = connectViewer(16);
    EXPECT_EQ(next->session().phase(), viewerPhase::ready) << after;
    endSession(*next);
  }

  // Reads the whole log again in each round and succeeds once more than countBefore lines contain
  // the text. The check comes before the pause, so even a timeout of 0 looks once.
  bool waitForAlert(const std::string& text, size_t countBefore, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
      const auto lines = host_.alertLines();
      const auto count = std::count_if(lines.begin(), lines.end(),
                                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
      if (static_cast<size_t>(count) > countBefore) return true;
      pauseMs(50);
    }
    return false;
  }
  size_t alertCount(const std::string& text) {
    const auto lines = host_.alertLines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  // The display belongs to this host's X server and is the test's own connection, apart from those
  // of the probe windows.
  runningHost host_;
  Display* display_ = nullptr;
};

// A screen size, and whether the X server offers DAMAGE (the host then reads only what its
// change hints report).
struct screenSize {
  int width;
  int height;
  bool damage;
};

// HostTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class PictureTest : public HostTest, public ::testing::WithParamInterface<screenSize> {};

// Runs three sessions, one after the other, against one host, so each depth also starts from a
// host that has just ended a session. The first two windows stay open throughout, while the third
// is opened and destroyed within each session.
TEST_P(PictureTest, PictureEqualsTheScreenAtEveryDepthWhileWindowsChange) {
  startHost(GetParam().width, GetParam().height, GetParam().damage);
  const Window first = openPictureWindow(display_, 60, 80, 420, 300, 1);
  const Window second = openPictureWindow(display_, 300, 200, 500, 360, 2);
  for (const int depth : {8, 16, 24}) {
    SCOPED_TRACE(testing::Message() << "depth " << depth);
    auto viewer = connectViewer(depth);
    // Depth 0 stands for a picture that has not been set up yet; waiting for it to change keeps
    // the next check from failing too early.
    viewer->pollUntil([&] { return viewer->session().picture().depth != 0; }, 10000);
    ASSERT_EQ(viewer->session().picture().depth, depth);
    expectPictureEqualsScreen(*viewer, "the first picture");
    // The target depends on the depth so that each session sees a real move: from 300,200 to
    // 220,160 at depth 8, back to 300,200 at 16, and to 380,240 at 24.
    XMoveWindow(display_, second, 140 + depth * 10, 120 + depth * 5);
    expectPictureEqualsScreen(*viewer, "a window moved");
    const Window third = openPictureWindow(display_, 500 + depth, 100, 300, 250, 3 + depth);
    expectPictureEqualsScreen(*viewer, "a window opened");
    XDestroyWindow(display_, third);
    expectPictureEqualsScreen(*viewer, "a window closed");
    endSession(*viewer);
  }
  XDestroyWindow(display_, first);
}

INSTANTIATE_TEST_SUITE_P(Screens, PictureTest,
                         ::testing::Values(screenSize{1280, 800, true}, screenSize{1920, 1080, true},
                                           screenSize{1280, 800, false}, screenSize{1920, 1080, false}),
                         [](const auto& info) {
                           // GoogleTest needs unique names made of letters, digits and
                           // underscores. The suffix separates the two runs of each size, such as
                           // 1280x800 and 1280x800_withoutDamage.
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                  (info.param.damage ? "" : "_withoutDamage");
                         });

TEST_F(HostTest, PointerClicksAndWheelReachARealClient) {
  startHost(1280, 800);
  xProbeWindow probe;
  ASSERT_TRUE(probe.open(host_.xServer().display(), 100, 100, 600, 400));
  auto viewer = connectViewer(16);
  viewerSession& session = viewer->session();
  int windowX = 0, windowY = 0;
  Window child;
  // A window manager may place the window elsewhere than asked and put a frame around it, so the
  // real root position of its corner is looked up. The offsets 250 and 150 then fall inside the
  // 600 by 400 window.
  XTranslateCoordinates(probe.display(), probe.window(), DefaultRootWindow(probe.display()), 0, 0, &windowX, &windowY,
                        &child);
  const int x = windowX + 250, y = windowY + 150;

  session.sendMouse(x, y, 0);
  int pointerX = -1, pointerY = -1;
  // Checked in two stages: first that the X server moved the pointer, then below that the client
  // received the motion event. A failure thus shows which half of the way is broken.
  EXPECT_TRUE(viewer->pollUntil([&] { return pointerPosition(display_, pointerX, pointerY) && pointerX == x && pointerY == y; }, 5000))
      << "pointer at " << pointerX << "," << pointerY;
  EXPECT_TRUE(probe.pumpUntil([&] { return probe.lastMotionX == x && probe.lastMotionY == y; }, 3000));

  struct click {
    int32_t buttons;  // the viewer's button byte
    unsigned xButton;
  };
  // The viewer's byte is a set of bits, while X numbers its buttons. Byte 4 must arrive as X
  // button 3 and byte 2 as X button 2, so passing the value through unchanged would fail on the 4.
  for (const click c : {click{1, 1}, click{4, 3}, click{2, 2}}) {
    probe.buttons.clear();
    // A click is two messages at the same place: one with the button's bit set, then one with 0,
    // which releases it. The probe must see exactly that order, press and then release.
    session.sendMouse(x, y, c.buttons);
    viewer->pollFor(50);
    session.sendMouse(x, y, 0);
    ASSERT_TRUE(probe.pumpUntil([&] { return probe.buttons.size() >= 2; }, 3000)) << "button byte " << c.buttons;
    EXPECT_EQ(probe.buttons[0].button, c.xButton);
    EXPECT_TRUE(probe.buttons[0].pressed);
    EXPECT_EQ(probe.buttons[0].x, x);
    EXPECT_EQ(probe.buttons[0].y, y);
    EXPECT_EQ(probe.buttons[1].button, c.xButton);
    EXPECT_FALSE(probe.buttons[1].pressed);
  }

  // Core X has no wheel event: a notch is a press and a release of button 4 for up or 5 for down.
  // That is why a single sendWheel() is expected to give two button events.
  for (const auto& [delta, xButton] : {std::pair{1, 4u}, std::pair{-1, 5u}}) {
    probe.buttons.clear();
    session.sendWheel(delta);
    ASSERT_TRUE(probe.pumpUntil([&] { return probe.buttons.size() >= 2; }, 3000)) << "wheel " << delta;
    EXPECT_EQ(probe.buttons[0].button, xButton) << "wheel " << delta;
  }
}

// Keys as varrow sends them: each key goes through varrow's translation, then the session.
void typeKey(viewerSession& session, int flKey, const char* text, int state) {
  keyMessage message;
  // A key that has no translation sends nothing.
  if (!translateKey(flKey, text, state, message)) return;
  // A zero character marks a key without text, such as an arrow, which travels by its code
  // instead.
  if (message.character)
    session.sendKey(message.character, message.modifiers);
  else
    session.sendSpecialKey(message.code, message.modifiers);
}

TEST_F(HostTest, TypedTextArrivesInARealClientAsTyped) {
  startHost(1280, 800);
  xProbeWindow probe;
  ASSERT_TRUE(probe.open(host_.xServer().display(), 200, 150, 500, 300));
  auto viewer = connectViewer(16);
  viewerSession& session = viewer->session();
  // Keys must go to the probe: the pointer rests over it and it has the focus.
  session.sendMouse(400, 300, 0);
  viewer->pollFor(100);
  // Focus is set after the pointer has moved, so that a window manager whose focus follows the
  // pointer cannot change it afterwards.
  probe.focus();

  const std::string text = "Hello World 0123456789 !@#$%^&*()_+{}|:\"<>?~ -=[]\\;',./`";
  for (const char c : text) {
    // translateKey() takes the text as a C string, so each character gets its own terminating
    // zero.
    const char typed[2] = {c, 0};
    const bool shifted = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()_+{}|:\"<>?~").find(c) != std::string::npos;
    // Letters are passed as the lower-case key with the typed text beside it: 'H' becomes key 'h',
    // text "H" and FL_SHIFT. Other characters are their own key, so '!' stays '!' and just gains
    // FL_SHIFT.
    typeKey(session, c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c, typed, shifted ? FL_SHIFT : 0);
    viewer->pollFor(2);
  }
  typeKey(session, FL_Enter, "\r", 0);
  // One more than the text, for the "\r" that Enter adds.
  EXPECT_TRUE(probe.pumpUntil([&] { return probe.typed.size() >= text.size() + 1; }, 10000));
  EXPECT_EQ(probe.typed, text + "\r");

  // The typing above also filled keys; clearing it makes entry i belong to specials[i].
  probe.keys.clear();
  const std::pair<int, unsigned long> specials[] = {{FL_Left, XK_Left}, {FL_Right, XK_Right}, {FL_Up, XK_Up},
                                                    {FL_Down, XK_Down}, {FL_F + 1, XK_F1},   {FL_F + 5, XK_F5},
                                                    {FL_F + 10, XK_F10}, {FL_F + 12, XK_F12}, {FL_Home, XK_Home}};
  for (const auto& [flKey, keysym] : specials) typeKey(session, flKey, "", 0);
  // Asserted, not expected, because the loop below indexes this many entries.
  ASSERT_TRUE(probe.pumpUntil([&] { return probe.keys.size() >= std::size(specials); }, 10000));
  for (size_t i = 0; i < std::size(specials); ++i) EXPECT_EQ(probe.keys[i], specials[i].second) << "key " << i;

  // A chord: the local Control key reaches the client as Control.
  probe.keys.clear();
  // "\x18" is the control character for Control-X (24, the place of X in the alphabet), passed as
  // the text that goes with the chord.
  typeKey(session, 'x', "\x18", FL_CTRL);
  session.sendKey('a', 0);  // releases the chord's modifier
  // Waits for three entries, Control, x and the plain a, though only the first two are compared.
  // Their order shows that Control was already down when x arrived.
  ASSERT_TRUE(probe.pumpUntil([&] { return probe.keys.size() >= 3; }, 5000));
  EXPECT_EQ(probe.keys[0], static_cast<unsigned long>(XK_Control_L));
  EXPECT_EQ(probe.keys[1], static_cast<unsigned long>(XK_x));
}

// The CLIPBOARD as another client sees it.
std::string clipboardText(runningHost& host) {
  // Each call runs a new xclip that prints the clipboard into this file. The result is empty if
  // xclip cannot start, so callers that wait for a certain text ask repeatedly.
  const std::string out = host.folder() + "/clipboard-out";
  testsupport::childProcess xclip;
  if (!xclip.start("xclip", {"-selection", "clipboard", "-o"}, host.environment(), out)) return "";
  xclip.waitForExit(5000);
  std::ifstream file(out);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Removed so that a later call cannot pick up this call's text.
  std::remove(out.c_str());
  return text;
}

TEST_F(HostTest, ClipboardTravelsBothWays) {
  startHost(1280, 800);
  xProbeWindow probe;
  ASSERT_TRUE(probe.open(host_.xServer().display(), 200, 150, 500, 300));
  auto viewer = connectViewer(16);
  viewerSession& session = viewer->session();

  // Viewer to host: the text becomes the CLIPBOARD and the front application gets Control-V.
  const std::string pasted = "pasted from the viewer: caf\xc3\xa9 42";
  // The text holds an e with an acute accent as its two UTF-8 bytes, so the comparison also covers
  // a character outside ASCII.
  session.sendPaste(pasted.c_str());
  std::string seen;
  // Up to fifty rounds of 100 ms, plus the time xclip takes. The viewer is polled in each round to
  // keep its side of the session going while the paste travels.
  for (int i = 0; i < 50 && seen != pasted; ++i) {
    viewer->pollFor(100);
    seen = clipboardText(host_);
  }
  EXPECT_EQ(seen, pasted);
  // Searches all recorded keys, because the Control press of the chord may be recorded before the
  // v.
  EXPECT_TRUE(probe.pumpUntil(
      [&] { return std::find(probe.keys.begin(), probe.keys.end(), static_cast<unsigned long>(XK_v)) != probe.keys.end(); },
      5000));

  // Host to viewer: what a host client put on the CLIPBOARD arrives at the viewer.
  const std::string copied = "copied on the host 1234";
  const std::string source = host_.folder() + "/clipboard-in";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // xclip reads it.
  std::ofstream(source) << copied;
  testsupport::childProcess owner;  // -quiet keeps xclip in front, serving the selection
  ASSERT_TRUE(owner.start("xclip", {"-quiet", "-selection", "clipboard", "-i", source}, host_.environment(),
                          host_.folder() + "/xclip.log"));
  // Waits until the clipboard really holds the new text. A copy request sent sooner could bring
  // back the text pasted above.
  for (int i = 0; i < 50 && clipboardText(host_) != copied; ++i) pauseMs(50);
  session.sendCopyRequest();
  EXPECT_TRUE(viewer->pollUntil([&] { return !viewer->copiedTexts.empty(); }, 10000));
  // Stops here if nothing came, since back() on an empty container is undefined.
  ASSERT_FALSE(viewer->copiedTexts.empty());
  EXPECT_EQ(viewer->copiedTexts.back(), copied);
  // With -quiet, xclip keeps serving until another client takes the selection, so the test ends
  // it.
  owner.stop();
}

TEST_F(HostTest, DisplayChangeEndsTheSessionAndTheNextOneHasTheNewSize) {
  startHost(1280, 800);
  auto viewer = connectViewer(16);
  EXPECT_EQ(viewer->session().hostWidth(), 1280);
  expectPictureEqualsScreen(*viewer, "before the change");  // the session is under way
  testsupport::childProcess xrandr;
  // Shrinks the X screen from 1280x800 to 1024x768 while the viewer is connected.
  ASSERT_TRUE(xrandr.start("xrandr", {"--fb", "1024x768"}, host_.xServer().environment(), host_.folder() + "/xrandr.log"));
  xrandr.waitForExit(5000);
  // The viewer must hear of the change as well as see the session end; the two waits check these
  // separately.
  EXPECT_TRUE(viewer->pollUntil([&] { return viewer->session().monitorChanged(); }, 10000))
      << "no monitor message; viewer phase " << static_cast<int>(viewer->session().phase());
  EXPECT_TRUE(viewer->pollUntil([&] { return viewer->session().phase() == viewerPhase::ended; }, 10000));
  // The count before is 0 because this is the host's first session.
  EXPECT_TRUE(waitForAlert(disconnectedAlert, 0, 10000)) << host_.hostOutput();
  ASSERT_TRUE(waitForListening(host_.port(), true, 10000));
  auto next = connectViewer(16);
  // A size remembered from the first session would show up here as 1280.
  EXPECT_EQ(next->session().hostWidth(), 1024);
  EXPECT_EQ(next->session().hostHeight(), 768);
  expectPictureEqualsScreen(*next, "the new size");
}

// The cases differ in what the host can notice: a viewer that takes its leave, a connection that
// closes without a word, and one that stays open but falls silent.
enum class ending { viewerDisconnects, viewerKilled, viewerSilent };

class EndingTest : public HostTest, public ::testing::WithParamInterface<ending> {};

TEST_P(EndingTest, HostListensAgainWithTheAlert) {
  startHost(1280, 800);
  // Taken before any viewer exists, so the alert counted below must come from the session this
  // test ends.
  const size_t alertsBefore = alertCount(disconnectedAlert);
  std::unique_ptr<viewerRun> viewer;
  testsupport::childProcess viewerProcess;
  if (GetParam() == ending::viewerDisconnects) {
    viewer = connectViewer(16);
    viewer->session().disconnect();
  } else {
    // The other two cases send signals to the viewer, so it has to be a process of its own; inside
    // the test they would kill or freeze the test itself. It gets its password through a file that
    // only the owner may read.
    const std::string passwordFile = host_.folder() + "/password";
    std::ofstream(passwordFile) << host_.options().password << "\n";
    chmod(passwordFile.c_str(), 0600);
    const std::string log = host_.folder() + "/viewer.log";
    ASSERT_TRUE(viewerProcess.start(PENDREL_E2E_VIEWER, {std::to_string(host_.port()), host_.options().user, passwordFile},
                                    {}, log));
    bool ready = false;
    // Reads the log from the start in each round, and stops waiting once a line says exactly
    // "ready". A signal sent before that could hit a viewer that has no session yet, and no
    // disconnect alert would be due.
    for (int waited = 0; waited < 15000 && !ready; waited += 50) {
      std::ifstream text(log);
      std::string line;
      while (std::getline(text, line)) ready |= line == "ready";
      if (!ready) pauseMs(50);
    }
    ASSERT_TRUE(ready) << host_.hostOutput();
    if (GetParam() == ending::viewerKilled) {
      // SIGKILL leaves the viewer no chance to say goodbye; the kernel closes its socket, and that
      // is all the host gets to see.
      kill(viewerProcess.pid(), SIGKILL);
      viewerProcess.waitForExit(5000);
    } else {
      kill(viewerProcess.pid(), SIGSTOP);  // the stream stays open but says nothing
    }
  }
  // A silent viewer's socket stays open, so the host can tell only by the passing of time. That
  // case gets 45 seconds, the others 10.
  const int boundMs = GetParam() == ending::viewerSilent ? 45000 : 10000;
  EXPECT_TRUE(waitForAlert(disconnectedAlert, alertsBefore, boundMs)) << host_.hostOutput();
  expectHostListensAgain("after the session ended");
  // A stopped process does not act on SIGTERM until it is continued, so it is woken before
  // viewerProcess goes out of scope. This comes last, because a viewer that spoke again earlier
  // would spoil the silent case.
  if (GetParam() == ending::viewerSilent) kill(viewerProcess.pid(), SIGCONT);
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest,
                         ::testing::Values(ending::viewerDisconnects, ending::viewerKilled, ending::viewerSilent),
                         [](const auto& info) {
                           // The default branch names the silent case and also gives the function
                           // a value to return on every path.
                           switch (info.param) {
                             case ending::viewerDisconnects: return std::string("ViewerDisconnects");
                             case ending::viewerKilled: return std::string("ViewerKilled");
                             default: return std::string("ViewerSilent");
                           }
                         });

}  // namespace
}  // namespace pendrel::e2e
