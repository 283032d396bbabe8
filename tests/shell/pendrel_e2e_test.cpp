// The pendrel program on a private X server with a window manager, started with a prepared
// preferences folder: what it asks at start-up, sharing at launch, what it saves when it
// quits and when it refuses to quit. Dialog texts are read from the property every dialog
// window of the program carries.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/preferences.h"
#include "foundation/reporting.h"
#include "foundation/share_users.h"
#include "platform/ticks.h"
#include "tests/e2e/host_run.h"
#include "tests/e2e/viewer_run.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

namespace pendrel {
namespace {

using e2e::freeLoopbackPort;
using e2e::pauseMs;
using e2e::waitForListening;

// Windows of the display with their title and, for dialogs, their text.
struct shownWindow {
  Window id = 0;
  std::string title;
  std::string dialogText;
  bool isDialog = false;
};

// Windows come and go while they are read (the window manager reparents them): an error about
// a window that just vanished is expected and ignored instead of ending the test.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// A second client on the program's display, which reads the window tree and sends events. Through
// it the tests see what is on the screen and nothing of the program's inner state. It owns its
// connection, which has to be closed before the X server stops.
class xReader {
 public:
  explicit xReader(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // Xlib keeps one error handler for the whole process, so this also covers other connections
    // the test opens.
    XSetErrorHandler(ignoreXError);
    // Keys typed by the tests arrive once each; the server must not repeat a slow release.
    if (display_) {
      XAutoRepeatOff(display_);
      // Xlib buffers requests. Without the flush, auto-repeat would stay on until some later call
      // happened to send the buffer.
      XFlush(display_);
    }
  }
  ~xReader() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // Each call walks the tree afresh from the root, so the result is a snapshot that may be out of
  // date by the time it is used. A window comes before its children.
  std::vector<shownWindow> windows() {
    std::vector<shownWindow> found;
    collect(DefaultRootWindow(display_), found);
    return found;
  }
  // Polls until predicate holds for the shown windows, at most timeoutMs.
  bool waitFor(const std::function<bool(const std::vector<shownWindow>&)>& predicate, int timeoutMs) {
    // Counts the pauses and not the time spent reading windows, so the real wait can be longer
    // than timeoutMs. The predicate runs at least once, even with a timeout of 0; with 5000 it
    // runs up to 101 times.
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
      if (predicate(windows())) return true;
      pauseMs(50);
    }
    return false;
  }
  // Returns the first dialog in tree order. While one dialog is replacing another this may still
  // be the old one, so callers who expect a particular dialog compare its id or text.
  std::optional<shownWindow> dialog() {
    for (const shownWindow& window : windows())
      if (window.isDialog) return window;
    return std::nullopt;
  }
  std::optional<shownWindow> waitForDialog(int timeoutMs) {
    std::optional<shownWindow> found;
    // The predicate ignores the windows it is given and asks dialog() itself, so that the match
    // stays in found. After a timeout found is empty.
    waitFor([&](const std::vector<shownWindow>&) { return (found = dialog()).has_value(); }, timeoutMs);
    return found;
  }
  // Looks once, for an exact title, and does not wait. The tests that use the result without
  // checking it have waited for the main window beforehand.
  std::optional<shownWindow> titled(const std::string& title) {
    for (const shownWindow& window : windows())
      if (window.title == title) return window;
    return std::nullopt;
  }
  // What the window manager's close box does.
  void closeWindow(Window window) {
    // A WM_DELETE_WINDOW message is a request and not a destruction: the program receives it and
    // decides what to do, which may be to ask a question first.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, whatever events that client selected.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }
  // Where the pointer is on the screen.
  std::pair<int, int> pointer() {
    Window root, child;
    int x = -1, y = -1, windowX, windowY;
    unsigned mask;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &windowX, &windowY, &mask);
    return {x, y};
  }
  void pressReturn(Window window) {
    // Press and release are sent to the given window itself, so they arrive there whichever window
    // holds the keyboard focus.
    for (int type : {KeyPress, KeyRelease}) {
      XEvent event{};
      event.xkey.type = type;
      event.xkey.display = display_;
      event.xkey.window = window;
      event.xkey.root = DefaultRootWindow(display_);
      // Key events carry keycodes, whose meaning depends on the server's keyboard map, so the code
      // for Return is looked up here and not written as a number.
      event.xkey.keycode = XKeysymToKeycode(display_, XK_Return);
      event.xkey.same_screen = True;
      XSendEvent(display_, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XFlush(display_);
  }

 private:
  // Gives an empty string when the property does not exist or the window has vanished. collect()
  // builds on this: an empty title or dialog text means that there is none.
  std::string textProperty(Window window, const char* name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string text;
    // The length is counted in units of four bytes, so 8192 reads up to 32768 bytes. The call can
    // succeed for a property that does not exist, which is why data is checked as well.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 8192, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
      text.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return text;
  }
  // Goes through the tree depth first and records windows that are viewable and have a title.
  // Viewable means that the window and its ancestors are mapped, so a hidden window is as good as
  // closed for the tests. Untitled windows are still searched, since a window manager's frames
  // contain the program's windows.
  void collect(Window window, std::vector<shownWindow>& found) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) {
      shownWindow shown;
      shown.id = window;
      shown.title = textProperty(window, "WM_NAME");
      shown.dialogText = textProperty(window, "_PENDREL_DIALOG_TEXT");
      shown.isDialog = !shown.dialogText.empty();
      if (!shown.title.empty()) found.push_back(shown);
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // The window may have gone since its parent was read. That ends this branch of the walk and
    // leaves the rest of the snapshot intact.
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) collect(children[i], found);
    if (children) XFree(children);
  }

  Display* display_;
};

bool hasTitle(const std::vector<shownWindow>& windows, const std::string& title) {
  for (const shownWindow& window : windows)
    if (window.title == title) return true;
  return false;
}

// Each test gets its own folder, X server and window manager, and runs the program as a separate
// process. It deals with that process through the display, signals, the network port, the log and
// the preferences file. The usual order is to write preferences, start, wait for the window or the
// port, act, quit, and then open the saved file; reading it earlier would miss what is written at
// quit.
class PendrelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pendrel-shell-e2e-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern is a writable array and folder_
    // is taken from it afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::filesystem::create_directories(preferencesFolder());
    testsupport::xvfbOptions screen;
    screen.width = 1024;
    screen.height = 768;
    screen.withWindowManager = true;
    ASSERT_TRUE(server_.start(screen));
    x_ = std::make_unique<xReader>(server_.display());
    ASSERT_TRUE(x_->ok());
  }
  void TearDown() override {
    // The program is stopped first, also when a failed test left it running. The reader goes
    // before the server, because Xlib ends the process of a client whose connection breaks while
    // in use.
    host_.stop(1000);
    x_.reset();
    server_.stop();
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed removal cannot disturb the
    // result of the test.
    std::filesystem::remove_all(folder_, ignored);
  }

  // Has to agree with startPendrel(), which sets XDG_CONFIG_HOME to the config folder; the program
  // adds its own subfolder to that.
  std::string preferencesFolder() const { return folder_ + "/config/pendrel"; }

  // A store in the run's preferences folder, as pendrel reads and writes it.
  struct store {
    // The report collects what loading has to say, and tests check that its modals are empty. It
    // and the clock come before prefs, which is constructed from them.
    collectingReporter report;
    manualTickClock clock;
    appPreferences prefs{report, clock};
    explicit store(const std::string& folder) { prefs.setFolders(folder, ""); }
  };
  // With load false the store starts empty, ready to be filled and saved; with true it holds what
  // the file contains.
  std::unique_ptr<store> openStore(bool load) {
    auto opened = std::make_unique<store>(preferencesFolder());
    if (load) opened->prefs.loadPrefsFromFile(preferencesFileName);
    return opened;
  }
  // Complete preferences: a named computer, one user and every option already stored.
  void writeCompletePreferences(const std::function<void(appPreferences&)>& more = {}) {
    auto written = openStore(false);
    appPreferences& prefs = written->prefs;
    prefs.setPref("computernameb", "Studio");
    shareUsersTable users;
    // Tests rely on these two users: alice at index 0 is an administrator, bob at index 1 is not.
    users.insertUser(0, "alice", "wonderland", 1, 0);
    users.insertUser(1, "bob", "builder", 0, 0);
    users.saveToPrefs(prefs);
    for (const char* key : {"verifypacketsout", "verifypacketsin", "useencryptionout", "useencryptionin"})
      prefs.setPref(key, 0);
    prefs.setPref("pausedisplay", 0);
    // Marks the account offer as already made. Without this entry the program asks about it at
    // start-up, and tests that expect no dialog would find one.
    prefs.setPref("offerfreeaccount4", 1);
    // Runs after the standard entries and before saving, so a test can override or remove each of
    // them.
    if (more) more(prefs);
    ASSERT_TRUE(prefs.savePrefsToFile(preferencesFileName));
  }
  // Complete preferences that share at launch on a free loopback port; returns the port (0
  // when none is free, and then writes nothing).
  int writeSharingPreferences(const std::function<void(appPreferences&)>& more = {}) {
    // A fresh port for each call keeps a run away from the port of another test or of an earlier
    // round.
    const int port = freeLoopbackPort();
    if (port <= 0) return 0;
    writeCompletePreferences([&](appPreferences& prefs) {
      prefs.setPref("autoshare", 1);
      prefs.setPref("defaultport", port);
      if (more) more(prefs);
    });
    return port;
  }

  // Can be called again within a test once the previous run has exited. The folders stay the same,
  // so the second run finds the preferences that the first one saved.
  void startPendrel() {
    std::vector<std::string> environment = server_.environment();
    environment.push_back("XDG_CONFIG_HOME=" + folder_ + "/config");
    environment.push_back("XDG_DATA_HOME=" + folder_ + "/data");
    ASSERT_TRUE(host_.start(PENDREL_PROGRAM, {}, environment, folder_ + "/pendrel.log"));
  }
  bool waitForMainWindow() {
    return x_->waitFor([](const std::vector<shownWindow>& windows) { return hasTitle(windows, "Share Desktop"); },
                       15000);
  }
  // A viewer that connected to the running host as user and reached the ready step.
  static bool connectReadyViewer(e2e::viewerRun& viewer, int port, const char* user, const char* password) {
    viewerWishes wishes;
    return viewer.connect(port, user, password, wishes) && viewer.waitReady();
  }
  // Returns the exit status, with 0 for an orderly quit. No question has to be answered on this
  // way out, so tests use it as their normal ending.
  int quitBySignal() {
    kill(host_.pid(), SIGTERM);
    return host_.waitForExit(15000);
  }

  // When a step fails, the result is a short phrase such as "no session" in place of a password.
  // The caller's comparison then fails and shows which step it was.
  std::string passwordTypedAcrossALogout(const char* user, const char* password, bool clickAgain);

  std::string folder_;
  testsupport::xvfbServer server_;
  testsupport::childProcess host_;
  std::unique_ptr<xReader> x_;
};

TEST_F(PendrelRun, CompletePreferencesStartWithoutAQuestionAndQuitSavesPlacesAndUsers) {
  writeCompletePreferences([](appPreferences& prefs) {
    prefs.setPref("mainwinx", 300);
    prefs.setPref("mainwiny", 200);
    prefs.setPref("mainwinv", 1);
    prefs.setPref("netstatswinx", 500);
    prefs.setPref("netstatswiny", 100);
    prefs.setPref("netstatswinv", 1);
  });
  startPendrel();
  ASSERT_TRUE(waitForMainWindow());
  ASSERT_TRUE(x_->waitFor([](const auto& windows) { return hasTitle(windows, "Network Statistics"); }, 5000));
  // That no dialog appears can be checked only after giving it time to appear.
  pauseMs(1500);  // long enough for a start-up question to have appeared
  EXPECT_EQ(x_->dialog(), std::nullopt);

  EXPECT_EQ(quitBySignal(), 0);
  auto saved = openStore(true);
  appPreferences& prefs = saved->prefs;
  EXPECT_TRUE(saved->report.modals.empty());
  // The window manager's frame can move a window away from the stored place, mostly downwards
  // because of the title bar, so the check allows 12 pixels sideways and 40 in height.
  EXPECT_NEAR(prefs.getPref("mainwinx", static_cast<int32_t*>(nullptr)), 300, 12);
  EXPECT_NEAR(prefs.getPref("mainwiny", static_cast<int32_t*>(nullptr)), 200, 40);
  EXPECT_EQ(prefs.getPref("mainwinv", static_cast<int32_t*>(nullptr)), 1);
  EXPECT_NEAR(prefs.getPref("netstatswinx", static_cast<int32_t*>(nullptr)), 500, 12);
  EXPECT_EQ(prefs.getPref("netstatswinv", static_cast<int32_t*>(nullptr)), 1);
  // This entry was not in the prepared file, so finding it shows that the quit saved the window
  // places. The window was not opened, hence the 0 below.
  EXPECT_TRUE(prefs.prefExists("aboutwinx"));
  EXPECT_EQ(prefs.getPref("aboutwinv", static_cast<int32_t*>(nullptr)), 0);
  shareUsersTable users;
  users.loadFromPrefs(prefs);
  // Must hold before the users are read by index.
  ASSERT_EQ(users.numberOfUsers(), 2);
  EXPECT_STREQ(users.user(0).name, "alice");
  EXPECT_STREQ(users.user(0).password, "wonderland");
  EXPECT_EQ(users.user(0).administrator, 1);
  EXPECT_STREQ(users.user(1).name, "bob");
}

// No preferences are written here; the folder exists but is empty.
TEST_F(PendrelRun, FirstStartWarnsThatThereIsNoPreferencesFileAndQuitCreatesIt) {
  startPendrel();
  const std::optional<shownWindow> warning = x_->waitForDialog(15000);
  ASSERT_TRUE(warning.has_value());
  // rfind with position 0 matches at the start of the text and nowhere else, so this is a prefix
  // test. The folder that follows differs from run to run and is looked for separately.
  EXPECT_EQ(warning->dialogText.rfind("Warning - No preferences file found - \"PendrelPrefs.txt\".", 0), 0u)
      << warning->dialogText;
  EXPECT_NE(warning->dialogText.find(preferencesFolder()), std::string::npos) << warning->dialogText;
  x_->closeWindow(warning->id);
  ASSERT_TRUE(waitForMainWindow());
  // The first start also offers a free rendezvous account, once.
  std::optional<shownWindow> offer;
  ASSERT_TRUE(x_->waitFor([&](const auto&) {
    offer = x_->dialog();
    // The warning that was just closed may still be on the screen for a moment, so the offer is
    // recognised by having another window id.
    return offer && offer->id != warning->id;
  }, 15000));
  EXPECT_EQ(offer->dialogText.rfind("You can create a free Corvane login username anytime", 0), 0u) << offer->dialogText;
  x_->closeWindow(offer->id);
  ASSERT_TRUE(x_->waitFor([](const auto& windows) { return hasTitle(windows, "Login to Corvane"); }, 5000));
  EXPECT_EQ(quitBySignal(), 0);
  auto saved = openStore(true);
  EXPECT_TRUE(saved->report.modals.empty());
  // The first run wrote the connection options back with their defaults.
  EXPECT_EQ(saved->prefs.getPref("verifypacketsout", static_cast<int32_t*>(nullptr)), 1);
  EXPECT_EQ(saved->prefs.getPref("pausedisplay", static_cast<int32_t*>(nullptr)), 0);
  EXPECT_TRUE(saved->prefs.prefExists("mainwinx"));
  // The offer is now recorded as made, the same entry the prepared preferences use to keep it
  // away.
  EXPECT_EQ(saved->prefs.getPref("offerfreeaccount4", static_cast<int32_t*>(nullptr)), 1);
}

TEST_F(PendrelRun, AutoshareListensOnTheStoredPortAtLaunch) {
  const int port = writeSharingPreferences();
  ASSERT_GT(port, 0);
  startPendrel();
  EXPECT_TRUE(waitForListening(port, true, 20000));
  EXPECT_EQ(x_->dialog(), std::nullopt);
  EXPECT_EQ(quitBySignal(), 0);
  // Quitting has to release the port as well, not just end the process in good order.
  EXPECT_TRUE(waitForListening(port, false, 5000));
}

TEST_F(PendrelRun, StopEndsListeningWithoutAQuestionAndStartOpensTheSetupWindow) {
  const int port = writeSharingPreferences();
  ASSERT_GT(port, 0);
  startPendrel();
  ASSERT_TRUE(waitForListening(port, true, 20000));
  ASSERT_TRUE(waitForMainWindow());
  const Window main = x_->titled("Share Desktop")->id;
  // The button reads "Stop" within a second of listening; below the menu bar at (12, 20).
  auto click = [&](int x, int y) {
    testsupport::childProcess xdotool;
    // With --window the position is relative to the main window, so it does not matter where the
    // window manager placed it. The point (60, 60) is 48 to the right of the button's corner and
    // 40 below it, which leaves room for the menu bar.
    ASSERT_TRUE(xdotool.start("xdotool", {"mousemove", "--window", std::to_string(main), std::to_string(x),
                                          std::to_string(y), "click", "1"},
                              server_.environment()));
    EXPECT_EQ(xdotool.waitForExit(10000), 0);
  };
  pauseMs(1200);
  click(60, 60);
  EXPECT_TRUE(waitForListening(port, false, 10000));
  EXPECT_EQ(x_->dialog(), std::nullopt);
  pauseMs(1200);  // the label goes back to "Start"
  click(60, 60);
  EXPECT_TRUE(x_->waitFor([](const auto& windows) { return hasTitle(windows, "Connection Initialization"); }, 10000));
  EXPECT_EQ(quitBySignal(), 0);
}

// Follows the question from the close box to a full quit: the answer must lead to exit status 0
// and to saved preferences, just as a signal does.
TEST_F(PendrelRun, ClosingTheMainWindowAsksAndQuitsOnYes) {
  writeCompletePreferences();
  startPendrel();
  ASSERT_TRUE(waitForMainWindow());
  const std::optional<shownWindow> main = x_->titled("Share Desktop");
  ASSERT_TRUE(main.has_value());
  x_->closeWindow(main->id);
  const std::optional<shownWindow> question = x_->waitForDialog(10000);
  ASSERT_TRUE(question.has_value());
  EXPECT_EQ(question->dialogText, "Are you sure you want to quit Pendrel?");
  x_->pressReturn(question->id);  // Return answers yes
  EXPECT_EQ(host_.waitForExit(15000), 0);
  auto saved = openStore(true);
  // The prepared file has no such entry, so it was written by this quit. The value 1 means that
  // the close request was not saved as a hidden main window.
  EXPECT_EQ(saved->prefs.getPref("mainwinv", static_cast<int32_t*>(nullptr)), 1);
}

// With bob connected, a request from the desktop passes the usual question and is then refused.
// Program and session both have to survive that.
TEST_F(PendrelRun, ANonAdministratorViewerKeepsThePendrelRunningWhenQuitIsAskedOnTheDesktop) {
  const int port = writeSharingPreferences();
  ASSERT_GT(port, 0);
  startPendrel();
  ASSERT_TRUE(waitForListening(port, true, 20000));
  ASSERT_TRUE(waitForMainWindow());
  e2e::viewerRun viewer;
  ASSERT_TRUE(connectReadyViewer(viewer, port, "bob", "builder"));

  // The close box, which the viewer could reach as well as anyone at the desk.
  x_->closeWindow(x_->titled("Share Desktop")->id);
  std::optional<shownWindow> question;
  // The viewer runs inside the test process and makes progress only when polled, so the wait for
  // the dialog goes through it. Waiting with x_->waitFor() would leave the session unserved
  // meanwhile.
  viewer.pollUntil([&] { return (question = x_->dialog()).has_value(); }, 10000);
  ASSERT_TRUE(question.has_value());
  x_->pressReturn(question->id);
  std::optional<shownWindow> refusal;
  viewer.pollUntil(
      [&] {
        refusal = x_->dialog();
        // The answered question may still be visible, and any dialog would satisfy a plain check,
        // so the text decides.
        return refusal && refusal->dialogText == "Only Connected Administrators Can Quit Pendrel Remotely";
      },
      10000);
  ASSERT_TRUE(refusal.has_value());
  // The session goes on while the message is up.
  viewer.pollFor(1500);
  EXPECT_TRUE(host_.running());
  EXPECT_NE(viewer.session().phase(), viewerPhase::ended);
  x_->closeWindow(refusal->id);
  viewer.pollFor(500);
  EXPECT_TRUE(host_.running());
  EXPECT_EQ(x_->dialog(), std::nullopt);  // one request, one refusal
  EXPECT_NE(viewer.session().phase(), viewerPhase::ended);
  EXPECT_EQ(quitBySignal(), 0);
}

// A signal never comes from the viewer: SIGTERM, SIGINT and SIGHUP quit in the quit order
// with a non-administrator connected, the viewer is told and the preferences are saved.
TEST_F(PendrelRun, AQuitSignalQuitsWithANonAdministratorViewerConnected) {
  // Every round writes new preferences with a new port and starts the program again, so one
  // signal's result does not depend on the one before.
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const int port = writeSharingPreferences();
    ASSERT_GT(port, 0);
    startPendrel();
    ASSERT_TRUE(waitForListening(port, true, 20000));
    ASSERT_TRUE(waitForMainWindow());
    e2e::viewerRun viewer;
    ASSERT_TRUE(connectReadyViewer(viewer, port, "bob", "builder"));

    kill(host_.pid(), signalNumber);
    // The viewer has to be polled while the program is quitting, or it would not read the host's
    // farewell.
    EXPECT_TRUE(viewer.pollUntil([&] { return viewer.session().phase() == viewerPhase::ended; }, 10000));
    // This is the host's own text, which shows that the viewer was told and did not merely lose
    // the connection.
    EXPECT_EQ(viewer.endReason, hostEndedSessionText);
    EXPECT_EQ(host_.waitForExit(15000), 0);
    auto saved = openStore(true);
    EXPECT_TRUE(saved->prefs.prefExists("mainwinx"));  // written at quit, absent before
    shareUsersTable users;
    users.loadFromPrefs(saved->prefs);
    EXPECT_EQ(users.numberOfUsers(), 2);
    // Removes the file this round saved, so that the next round's check for "mainwinx" cannot
    // succeed on an entry left behind.
    std::filesystem::remove(preferencesFolder() + "/" + preferencesFileName);
  }
}

// The stored pause option is 0 while the viewer has paused the running session. Opening the window
// reads the stored options, and that must not carry the 0 over to the session.
TEST_F(PendrelRun, OpeningConnectionOptionsKeepsThePauseTheViewerAskedFor) {
  const int port = writeSharingPreferences();
  ASSERT_GT(port, 0);
  startPendrel();
  ASSERT_TRUE(waitForListening(port, true, 20000));
  ASSERT_TRUE(waitForMainWindow());
  e2e::viewerRun viewer;
  ASSERT_TRUE(connectReadyViewer(viewer, port, "alice", "wonderland"));
  viewer.session().sendPause(true);
  ASSERT_TRUE(viewer.pollUntil([&] { return viewer.session().hostPaused(); }, 5000));
  auto pauseMessages = [&] {
    int count = 0;
    for (const auto& message : viewer.session().received()) count += message.type == 29;
    return count;
  };
  // Counted before the window opens. A pause that was lifted and set again at once would leave
  // hostPaused() true, but the additional messages would show in the count.
  const int pausesBefore = pauseMessages();

  // The "Options" button, below the menu bar at (12, 70).
  const Window main = x_->titled("Share Desktop")->id;
  testsupport::childProcess xdotool;
  ASSERT_TRUE(xdotool.start("xdotool", {"mousemove", "--window", std::to_string(main), "60", "110", "click", "1"},
                            server_.environment()));
  EXPECT_EQ(xdotool.waitForExit(10000), 0);
  bool shown = false;
  // The assignment is meant: shown keeps the last answer for the check after the wait.
  viewer.pollUntil([&] { return shown = x_->titled("Connection Options").has_value(); }, 10000);
  ASSERT_TRUE(shown);
  // Gives a late pause message another second to arrive before the count is compared.
  viewer.pollFor(1000);
  EXPECT_TRUE(viewer.session().hostPaused());
  EXPECT_EQ(pauseMessages(), pausesBefore);
  EXPECT_EQ(quitBySignal(), 0);
}

TEST_F(PendrelRun, GivingThisComputerMousePriorityActsOnTheRunningSession) {
  // Starts with the priority off, so that one click on the box turns it on while the session is
  // already running.
  const int port = writeSharingPreferences([](appPreferences& prefs) { prefs.setPref("localhasmousepriority", 0); });
  ASSERT_GT(port, 0);
  startPendrel();
  ASSERT_TRUE(waitForListening(port, true, 20000));
  ASSERT_TRUE(waitForMainWindow());
  e2e::viewerRun viewer;
  ASSERT_TRUE(connectReadyViewer(viewer, port, "alice", "wonderland"));
  auto xdotool = [&](const std::vector<std::string>& arguments) {
    testsupport::childProcess run;
    return run.start("xdotool", arguments, server_.environment()) && run.waitForExit(10000) == 0;
  };

  // "Share Options..." by its shortcut, then the priority box and OK.
  const Window main = x_->titled("Share Desktop")->id;
  // The click gives the main window the keyboard focus, which the shortcut in the next step needs.
  ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(main), "150", "140", "click", "1"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+t"}));
  std::optional<shownWindow> options;
  viewer.pollUntil([&] { return (options = x_->titled("Share Options")).has_value(); }, 10000);
  ASSERT_TRUE(options.has_value());
  const std::string window = std::to_string(options->id);
  // The box and the OK button are hit by fixed positions inside the window, so a change of its
  // layout needs new numbers here and in the next line.
  ASSERT_TRUE(xdotool({"mousemove", "--window", window, "30", "155", "click", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", "--window", window, "200", "209", "click", "1"}));
  viewer.pollUntil([&] { return !x_->titled("Share Options").has_value(); }, 5000);
  // The window closing is the sign that OK was hit and the new setting taken over.
  ASSERT_FALSE(x_->titled("Share Options").has_value());

  // The local hand on the mouse now holds the viewer's mouse off for three seconds.
  ASSERT_TRUE(xdotool({"mousemove", "700", "500"}));
  viewer.pollFor(500);
  // Sent about half a second after the local movement, well inside the three seconds, so the
  // pointer has to stay at (700, 500).
  viewer.session().sendMouse(300, 300, 0);
  viewer.pollFor(500);
  EXPECT_EQ(x_->pointer(), std::make_pair(700, 500));
  // With the two waits before it this makes at least 4200 ms since the local movement, so the hold
  // has run out.
  viewer.pollFor(3200);
  // A point other than the earlier (300, 300), so that the held-back movement arriving late could
  // not pass for this one.
  viewer.session().sendMouse(310, 310, 0);
  viewer.pollUntil([&] { return x_->pointer() == std::make_pair(310, 310); }, 3000);
  EXPECT_EQ(x_->pointer(), std::make_pair(310, 310));
  EXPECT_EQ(quitBySignal(), 0);
}

// The setup window is open on alice, the first user, while the given viewer is logged in:
// "rabbit" is typed into the password field, the viewer logs out, "hole" follows (after a new
// click into the field when clickAgain is set) and OK is pressed. Returns alice's password as
// saved when the program quits.
std::string PendrelRun::passwordTypedAcrossALogout(const char* user, const char* password, bool clickAgain) {
  const int port = writeSharingPreferences();
  if (port <= 0) return "no port";
  startPendrel();
  if (!waitForListening(port, true, 20000) || !waitForMainWindow()) return "not started";
  e2e::viewerRun viewer;
  if (!connectReadyViewer(viewer, port, user, password)) return "no session";
  viewer.pollFor(1200);  // the window notices a login on its once-a-second round
  auto xdotool = [&](const std::vector<std::string>& arguments) {
    testsupport::childProcess run;
    return run.start("xdotool", arguments, server_.environment()) && run.waitForExit(10000) == 0;
  };

  // "Connection Initialization..." by its shortcut.
  const Window main = x_->titled("Share Desktop")->id;
  if (!xdotool({"mousemove", "--window", std::to_string(main), "150", "140", "click", "1"}) ||
      !xdotool({"key", "ctrl+i"}))
    return "no xdotool";
  std::optional<shownWindow> setup;
  viewer.pollUntil([&] { return (setup = x_->titled("Connection Initialization")).has_value(); }, 10000);
  if (!setup) return "no setup window";
  const std::string window = std::to_string(setup->id);
  // A fixed position inside the password field; the same click is used again after the logout when
  // clickAgain is set.
  const std::vector<std::string> clickField{"mousemove", "--window", window, "200", "380", "click", "1"};
  xdotool(clickField);
  xdotool({"type", "--delay", "50", "rabbit"});
  viewer.pollFor(300);

  viewer.session().disconnect();
  // Longer than the window's once-a-second round, so it notices the logout between the two halves
  // of the typing. A refresh of the fields at that moment is what could destroy the text.
  viewer.pollFor(1500);
  // Without the new click, "hole" reaches the field only if the field kept the keyboard focus
  // through the logout.
  if (clickAgain) xdotool(clickField);
  xdotool({"type", "--delay", "50", "hole"});
  xdotool({"mousemove", "--window", window, "190", "472", "click", "1"});
  // An open window here means that OK was missed or not accepted, and the saved password would say
  // nothing.
  if (!x_->waitFor([](const auto& windows) { return !hasTitle(windows, "Connection Initialization"); }, 5000))
    return "setup window stays";

  if (quitBySignal() != 0) return "no clean quit";
  auto saved = openStore(true);
  shareUsersTable users;
  users.loadFromPrefs(saved->prefs);
  if (users.numberOfUsers() != 2) return "users lost";
  return users.user(0).password;
}

// An administrator's login leaves the field usable, so both halves count. The joined "rabbithole"
// shows that the logout neither refilled the field nor took the focus from it.
TEST_F(PendrelRun, APasswordBeingTypedWhenAnAdministratorViewerLeavesIsKept) {
  EXPECT_EQ(passwordTypedAcrossALogout("alice", "wonderland", false), "rabbithole");
}

// Just the half typed after the logout may arrive: "rabbit" missing shows the lock, and "hole"
// saved shows that it was lifted.
TEST_F(PendrelRun, TheUsersControlsLockedForANonAdministratorWorkAgainWhenTheViewerLeaves) {
  // While bob is logged in the field takes nothing.
  EXPECT_EQ(passwordTypedAcrossALogout("bob", "builder", true), "hole");
}

// The refusal is left unanswered on purpose. The signal still has to end the session, save the
// preferences and lead to exit status 0.
TEST_F(PendrelRun, ASignalWhileTheRefusalIsUpEndsItAndQuits) {
  const int port = writeSharingPreferences();
  ASSERT_GT(port, 0);
  startPendrel();
  ASSERT_TRUE(waitForListening(port, true, 20000));
  ASSERT_TRUE(waitForMainWindow());
  e2e::viewerRun viewer;
  ASSERT_TRUE(connectReadyViewer(viewer, port, "bob", "builder"));

  // The refusal of a request from the close box is up while the program serves its timers.
  x_->closeWindow(x_->titled("Share Desktop")->id);
  std::optional<shownWindow> question;
  viewer.pollUntil([&] { return (question = x_->dialog()).has_value(); }, 10000);
  ASSERT_TRUE(question.has_value());
  x_->pressReturn(question->id);
  std::optional<shownWindow> refusal;
  viewer.pollUntil(
      [&] {
        refusal = x_->dialog();
        // Waits for the refusal by its text, so the signal below is not sent while the earlier
        // question is still up.
        return refusal && refusal->dialogText == "Only Connected Administrators Can Quit Pendrel Remotely";
      },
      10000);
  ASSERT_TRUE(refusal.has_value());

  kill(host_.pid(), SIGTERM);
  EXPECT_TRUE(viewer.pollUntil([&] { return viewer.session().phase() == viewerPhase::ended; }, 10000));
  EXPECT_EQ(viewer.endReason, hostEndedSessionText);
  EXPECT_EQ(host_.waitForExit(15000), 0);
  EXPECT_TRUE(openStore(true)->prefs.prefExists("mainwinx"));
}

// The signal comes while the very first dialog waits for an answer, and the test does not wait for
// a main window. Even so early, quitting has to create the file with the window places.
TEST_F(PendrelRun, ASignalDuringTheFirstStartWarningQuitsAndCreatesThePreferencesFile) {
  startPendrel();
  const std::optional<shownWindow> warning = x_->waitForDialog(15000);
  ASSERT_TRUE(warning.has_value());
  kill(host_.pid(), SIGTERM);
  EXPECT_EQ(host_.waitForExit(15000), 0);
  auto saved = openStore(true);
  EXPECT_TRUE(saved->report.modals.empty());
  EXPECT_TRUE(saved->prefs.prefExists("mainwinx"));
}

// "Fri Dec 18 15:09:45 2026"
const char* const timePattern = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4})";

// The alert lines the program has written to standard error so far.
std::vector<std::string> alertLines(const std::string& log) {
  // Reads the log from the beginning on each call, so a later call also sees lines written since.
  // A log that cannot be opened gives an empty list.
  std::ifstream file(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);)
    if (line.rfind("alert: ", 0) == 0) lines.push_back(line.substr(7));
  return lines;
}

// The pattern has to cover a whole line, not a part of it, so callers include the final full stop
// and escape it and the dots in addresses.
bool anyLineMatches(const std::vector<std::string>& lines, const std::string& pattern) {
  const std::regex expression(pattern);
  for (const std::string& line : lines)
    if (std::regex_match(line, expression)) return true;
  return false;
}

TEST_F(PendrelRun, TheShareMenusDisconnectItemWorksWhileAViewerIsConnected) {
  const int port = writeSharingPreferences();
  ASSERT_GT(port, 0);
  startPendrel();
  ASSERT_TRUE(waitForListening(port, true, 20000));
  ASSERT_TRUE(waitForMainWindow());
  const Window main = x_->titled("Share Desktop")->id;
  auto xdotool = [&](const std::vector<std::string>& arguments) {
    testsupport::childProcess run;
    return run.start("xdotool", arguments, server_.environment()) && run.waitForExit(10000) == 0;
  };
  // Clicks into the main window first to give it the focus, then types the shortcut. It reports
  // whether xdotool ran, not whether the program reacted.
  auto disconnectByShortcut = [&] {
    return xdotool({"mousemove", "--window", std::to_string(main), "150", "140", "click", "1"}) &&
           xdotool({"key", "ctrl+d"});
  };
  // With nobody connected the item is disabled: its shortcut asks nothing.
  pauseMs(1200);
  ASSERT_TRUE(disconnectByShortcut());
  // Time for a question to appear, if the shortcut were to raise one, before its absence is
  // checked.
  pauseMs(800);
  EXPECT_EQ(x_->dialog(), std::nullopt);

  e2e::viewerRun viewer;
  ASSERT_TRUE(connectReadyViewer(viewer, port, "bob", "builder"));
  viewer.pollFor(1200);  // the window follows the connection once a second
  ASSERT_TRUE(disconnectByShortcut());
  std::optional<shownWindow> question;
  viewer.pollUntil([&] { return (question = x_->dialog()).has_value(); }, 10000);
  ASSERT_TRUE(question.has_value());
  EXPECT_EQ(question->dialogText, "Are you sure you want disconnect the viewer currently connected to this share?");
  x_->pressReturn(question->id);
  EXPECT_TRUE(viewer.pollUntil([&] { return viewer.session().phase() == viewerPhase::ended; }, 10000));
  EXPECT_EQ(viewer.endReason, hostEndedSessionText);
  EXPECT_TRUE(waitForListening(port, true, 5000));  // listening again at once
  // The wording names this computer as the side that ended the session. When the viewer leaves by
  // itself the log has a different line, which the next test checks.
  EXPECT_TRUE(anyLineMatches(alertLines(folder_ + "/pendrel.log"),
                             std::string("The remote user \"bob\" was disconnected by this computer on ") +
                                 timePattern + "\\."));
  EXPECT_EQ(quitBySignal(), 0);
}

TEST_F(PendrelRun, ConnectionsSecondViewersAndDisconnectsAreLoggedWithTheTime) {
  const int port = writeSharingPreferences();
  ASSERT_GT(port, 0);
  startPendrel();
  ASSERT_TRUE(waitForListening(port, true, 20000));
  e2e::viewerRun first;
  ASSERT_TRUE(connectReadyViewer(first, port, "alice", "wonderland"));
  e2e::viewerRun second;
  viewerWishes wishes;
  // Success here means that the connection was made. The host turns bob away after that, which the
  // next line waits for.
  ASSERT_TRUE(second.connect(port, "bob", "builder", wishes));
  second.pollUntil([&] { return second.session().phase() == viewerPhase::ended; }, 10000);
  // The first viewer was not served while the second one was being polled; this lets it catch up
  // before it says goodbye.
  first.pollFor(200);
  first.session().disconnect();
  // The host is another process and needs time to notice the goodbye and write its line, because
  // the log is read just once below.
  pauseMs(1500);
  const std::vector<std::string> lines = alertLines(folder_ + "/pendrel.log");
  EXPECT_TRUE(anyLineMatches(lines, std::string("The remote user \"alice\" connected from 127\\.0\\.0\\.1 on ") +
                                        timePattern + "\\."));
  EXPECT_TRUE(anyLineMatches(lines, std::string("A second viewer from 127\\.0\\.0\\.1 was turned away on ") +
                                        timePattern + ": a viewer is already connected\\."));
  EXPECT_TRUE(anyLineMatches(lines, std::string("The remote user has disconnected from you on ") + timePattern + "\\."));
  EXPECT_EQ(quitBySignal(), 0);
}

// The local addresses something listens on at port, as /proc/net/tcp and tcp6 write them.
std::vector<std::string> listeningAddresses(int port) {
  std::vector<std::string> found;
  for (const char* tableName : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream table(tableName);
    std::string line;
    // The first line of each table holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
      char local[64] = {};
      unsigned state = 0;
      // Takes the local address and the state and skips the rest; skipped fields do not count in
      // the result, so 2 means that both were read. State 0A is a listening socket, which leaves
      // out established connections on the same port.
      if (std::sscanf(line.c_str(), " %*d: %63s %*s %2X", local, &state) != 2 || state != 0x0A) continue;
      const std::string address = local;
      const size_t colon = address.rfind(':');
      // The port stands after the last colon in hexadecimal: 1F90, for example, is 8080.
      if (std::stoi(address.substr(colon + 1), nullptr, 16) == port) found.push_back(address.substr(0, colon));
    }
  }
  return found;
}

// Tries to bind to ::1, because a machine may be able to create IPv6 sockets and still have no
// loopback address for them. The port is left at 0, so the attempt cannot fail on a port already
// in use.
bool haveIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

TEST_F(PendrelRun, EveryInterfaceByDefaultIncludingIpv6OrOnlyTheListenAddress) {
  if (!haveIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  const int port = writeSharingPreferences();
  ASSERT_GT(port, 0);
  startPendrel();
  ASSERT_TRUE(waitForListening(port, true, 20000));
  // One socket for every address, IPv6 and IPv4.
  EXPECT_EQ(listeningAddresses(port), std::vector<std::string>{"00000000000000000000000000000000"});
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    e2e::viewerRun viewer;
    viewerWishes wishes;
    ASSERT_TRUE(viewer.connect(port, "alice", "wonderland", wishes, host));
    EXPECT_TRUE(viewer.waitReady());
    EXPECT_EQ(viewer.session().phase(), viewerPhase::ready);
    viewer.session().disconnect();
    // The host takes one viewer at a time. Without this pause the next round's viewer could come
    // before the logout is noticed and be turned away.
    pauseMs(800);
  }
  EXPECT_EQ(quitBySignal(), 0);

  // Loopback only: reachable through an SSH tunnel, not from the network.
  auto prefs = openStore(true);
  // Added to the file the first run saved, so the port and the sharing at launch stay as they were
  // and the listen address is the one difference between the two runs.
  prefs->prefs.setPref("listenaddress", "127.0.0.1");
  ASSERT_TRUE(prefs->prefs.savePrefsToFile(preferencesFileName));
  startPendrel();
  ASSERT_TRUE(waitForListening(port, true, 20000));
  EXPECT_EQ(listeningAddresses(port), std::vector<std::string>{"0100007F"});
  e2e::viewerRun viewer;
  viewerWishes wishes;
  ASSERT_TRUE(viewer.connect(port, "alice", "wonderland", wishes));
  EXPECT_TRUE(viewer.waitReady());
  EXPECT_EQ(quitBySignal(), 0);
}

// The one-time question of the first start (a Corvane account) waits for an answer; a viewer
// is served meanwhile, which is what a desktop nobody watches needs.
TEST_F(PendrelRun, AViewerIsServedWhileAStartUpQuestionWaits) {
  // Removing the entry brings back the question that the prepared preferences otherwise keep away.
  const int port = writeSharingPreferences([](appPreferences& prefs) { prefs.removePref("offerfreeaccount4"); });
  ASSERT_GT(port, 0);
  startPendrel();
  const std::optional<shownWindow> question = x_->waitForDialog(15000);
  ASSERT_TRUE(question.has_value());
  EXPECT_NE(question->dialogText.find("free Corvane login"), std::string::npos) << question->dialogText;
  // Checked after the question has been seen and while it is still unanswered, so sharing at
  // launch must not depend on the answer.
  ASSERT_TRUE(waitForListening(port, true, 10000));
  e2e::viewerRun viewer;
  EXPECT_TRUE(connectReadyViewer(viewer, port, "alice", "wonderland"));
  EXPECT_TRUE(x_->dialog().has_value());  // still waiting
  // The question is still open at this point, and the signal has to get past it too.
  EXPECT_EQ(quitBySignal(), 0);
}

}  // namespace
}  // namespace pendrel
