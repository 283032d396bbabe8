// How Pendrel comes up on a desktop: scripts/start-desktop on a machine without a display
// (its private Xvfb desktop must show the "Share Desktop" window, managed by the window
// manager, on every start), a window manager that arrives late or at the same moment as
// Pendrel, and one Pendrel per preferences folder.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/host_run.h"
#include "tests/e2e/viewer_run.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"
#include "tools/prefs/prefs_tool.h"

namespace pendrel {
namespace {

using e2e::pauseMs;

int ignoreXError(Display*, XErrorEvent*) { return 0; }

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// What the X server says about the window titled `title`.
struct windowState {
  bool found = false;
  bool viewable = false;
  bool managed = false;  // listed in the window manager's _NET_CLIENT_LIST
};

class xLook {
 public:
  explicit xLook(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    XSetErrorHandler(ignoreXError);
  }
  ~xLook() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  windowState state(const std::string& title) {
    windowState found;
    Window window = find(DefaultRootWindow(display_), title);
    if (!window) return found;
    found.found = true;
    XWindowAttributes attributes{};
    found.viewable = XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
    for (Window client : clientList()) found.managed = found.managed || client == window;
    return found;
  }
  // The window's WM_CLASS (instance and class) and the width and height of its first icon.
  std::string windowClass(const std::string& title) {
    Window window = find(DefaultRootWindow(display_), title);
    XClassHint hint{};
    if (!window || !XGetClassHint(display_, window, &hint)) return "";
    const std::string text = std::string(hint.res_name) + "/" + hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return text;
  }
  std::pair<long, long> iconSize(const std::string& title) {
    Window window = find(DefaultRootWindow(display_), title);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::pair<long, long> size{0, 0};
    if (window &&
        XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
      if (count == 2) size = {reinterpret_cast<long*>(data)[0], reinterpret_cast<long*>(data)[1]};
      XFree(data);
    }
    return size;
  }
  // Polls until the window is shown and managed, at most timeoutMs.
  windowState waitShownAndManaged(const std::string& title, int timeoutMs) {
    windowState last;
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
      last = state(title);
      if (last.viewable && last.managed) break;
      pauseMs(100);
    }
    return last;
  }

 private:
  std::vector<Window> clientList() {
    std::vector<Window> clients;
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_CLIENT_LIST", False), 0,
                           1024, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
      const auto* windows = reinterpret_cast<const unsigned long*>(data);
      clients.assign(windows, windows + count);
      XFree(data);
    }
    return clients;
  }
  Window find(Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display_, window, &name) && name) {
      const bool match = title == name;
      XFree(name);
      if (match) return window;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find(children[i], title);
    if (children) XFree(children);
    return found;
  }

  Display* display_;
};

class StartOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pendrel-start-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::filesystem::create_directories(preferencesFolder());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string preferencesFolder() const { return folder_ + "/config/pendrel"; }
  std::vector<std::string> folderEnvironment() const {
    return {"XDG_CONFIG_HOME=" + folder_ + "/config", "XDG_DATA_HOME=" + folder_ + "/data"};
  }
  bool prefs(std::vector<std::string> command, const std::string& password = "") {
    command.insert(command.begin(), {"--folder", preferencesFolder()});
    std::ostringstream out, err;
    return runPrefsTool(
               command,
               [&](std::string* typed) {
                 *typed = password;
                 return true;
               },
               out, err) == 0;
  }
  // Preferences that share at launch on a free port; returns the port.
  int prepareSharing() {
    const int port = e2e::freeLoopbackPort();
    if (port <= 0 || !prefs({"set", "autoshare", "1"}) || !prefs({"set", "defaultport", std::to_string(port)}) ||
        !prefs({"set", "offerfreeaccount4", "1"}) ||
        !prefs({"add-user", "tester", "--admin"}, "start-Order-5"))
      return 0;
    return port;
  }

  std::string folder_;
};

// The display the script's output names, once it has printed where to connect.
std::optional<std::string> waitForConnectLine(const std::string& log, testsupport::childProcess& script,
                                              int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 100) {
    const std::string output = readFile(log);
    const size_t connect = output.find("Connect a viewer to ");
    const size_t display = output.find("private display :");
    if (connect != std::string::npos && display != std::string::npos) {
      const size_t start = display + std::string("private display ").size();
      return output.substr(start, output.find('.', start) - start);
    }
    if (!script.running()) return std::nullopt;
    pauseMs(100);
  }
  return std::nullopt;
}

int startRuns() {
  // Twenty in a row (a start takes well under a second); PENDREL_START_RUNS sets another count.
  const char* runs = std::getenv("PENDREL_START_RUNS");
  return runs ? std::max(1, std::atoi(runs)) : 20;
}

TEST_F(StartOrder, TheScriptsPrivateDesktopShowsTheManagedMainWindowOnEveryStart) {
  const int port = prepareSharing();
  ASSERT_GT(port, 0);
  const int runs = startRuns();
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("start " + std::to_string(run + 1) + " of " + std::to_string(runs));
    const std::string log = folder_ + "/script-" + std::to_string(run) + ".log";
    std::vector<std::string> environment = folderEnvironment();
    environment.push_back("DISPLAY=");
    testsupport::childProcess script;
    ASSERT_TRUE(script.start("bash", {PENDREL_SOURCE_DIR "/scripts/start-desktop", PENDREL_BUILD_DIR}, environment,
                             log));
    const std::optional<std::string> display = waitForConnectLine(log, script, 40000);
    ASSERT_TRUE(display.has_value()) << readFile(log);
    // The connection lines come once the port is open, and last.
    EXPECT_TRUE(e2e::isListening(port));
    const std::string output = readFile(log);
    EXPECT_NE(output.find("port " + std::to_string(port)), std::string::npos) << output;
    {
      xLook x(*display);
      ASSERT_TRUE(x.ok());
      const windowState main = x.waitShownAndManaged("Share Desktop", 15000);
      EXPECT_TRUE(main.viewable) << readFile(log);
      EXPECT_TRUE(main.managed) << readFile(log);
    }
    kill(script.pid(), SIGTERM);
    EXPECT_EQ(script.waitForExit(20000), 143 << 8) << readFile(log);
    EXPECT_TRUE(e2e::waitForListening(port, false, 5000));
  }
}

// Ctrl-C on the terminal reaches the script's whole process group; Pendrel must still quit in
// order (it saves its window places, which needs its X server) before the desktop goes.
TEST_F(StartOrder, CtrlCQuitsPendrelInOrderBeforeTheDesktopGoes) {
  const int port = prepareSharing();
  ASSERT_GT(port, 0);
  const std::string log = folder_ + "/script.log";
  std::vector<std::string> environment = folderEnvironment();
  environment.push_back("DISPLAY=");
  testsupport::childProcess script;
  ASSERT_TRUE(script.start("bash", {PENDREL_SOURCE_DIR "/scripts/start-desktop", PENDREL_BUILD_DIR}, environment, log));
  ASSERT_TRUE(waitForConnectLine(log, script, 40000).has_value()) << readFile(log);
  kill(-script.pid(), SIGINT);  // the child runs as its own process group, as a terminal's job would
  EXPECT_EQ(script.waitForExit(20000), 130 << 8) << readFile(log);
  EXPECT_TRUE(e2e::waitForListening(port, false, 5000));
  std::ostringstream out, err;
  EXPECT_EQ(runPrefsTool({"--folder", preferencesFolder(), "get", "mainwinx"}, {}, out, err), 0) << err.str();
}

TEST_F(StartOrder, TheScriptRefusesAPortInUseBeforeItStartsAnything) {
  const int port = prepareSharing();
  ASSERT_GT(port, 0);
  testsupport::xvfbServer blocker;  // anything that listens will do; a viewer-less host is simplest
  ASSERT_TRUE(blocker.start());
  testsupport::childProcess host;
  std::vector<std::string> environment = blocker.environment();
  environment.push_back("XDG_CONFIG_HOME=" + folder_ + "/other");
  ASSERT_TRUE(prefs({"set", "defaultport", std::to_string(port)}));
  std::filesystem::create_directories(folder_ + "/other/pendrel");
  std::filesystem::copy_file(preferencesFolder() + "/PendrelPrefs.txt", folder_ + "/other/pendrel/PendrelPrefs.txt");
  ASSERT_TRUE(host.start(PENDREL_BUILD_DIR "/shell/pendrel", {}, environment, folder_ + "/host.log"));
  ASSERT_TRUE(e2e::waitForListening(port, true, 20000));

  const std::string log = folder_ + "/script.log";
  std::vector<std::string> scriptEnvironment = folderEnvironment();
  scriptEnvironment.push_back("DISPLAY=");
  testsupport::childProcess script;
  ASSERT_TRUE(script.start("bash", {PENDREL_SOURCE_DIR "/scripts/start-desktop", PENDREL_BUILD_DIR},
                           scriptEnvironment, log));
  EXPECT_EQ(script.waitForExit(20000), 1 << 8);
  const std::string output = readFile(log);
  EXPECT_NE(output.find("Port " + std::to_string(port) + " is already in use"), std::string::npos) << output;
  EXPECT_EQ(output.find("Connect a viewer"), std::string::npos) << output;
}

TEST_F(StartOrder, OnePendrelPerPreferencesFolder) {
  const int port = prepareSharing();
  ASSERT_GT(port, 0);
  testsupport::xvfbServer server;
  ASSERT_TRUE(server.start());
  std::vector<std::string> environment = server.environment();
  for (const std::string& entry : folderEnvironment()) environment.push_back(entry);
  testsupport::childProcess first;
  ASSERT_TRUE(first.start(PENDREL_BUILD_DIR "/shell/pendrel", {}, environment, folder_ + "/first.log"));
  ASSERT_TRUE(e2e::waitForListening(port, true, 20000));

  testsupport::childProcess second;
  ASSERT_TRUE(second.start(PENDREL_BUILD_DIR "/shell/pendrel", {}, environment, folder_ + "/second.log"));
  EXPECT_EQ(second.waitForExit(10000), 1 << 8);
  const std::string said = readFile(folder_ + "/second.log");
  EXPECT_NE(said.find("Pendrel is already running with the preferences folder " + preferencesFolder()),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("(process " + std::to_string(first.pid()) + ")"), std::string::npos) << said;

  // The script says so too, before it starts a desktop.
  std::vector<std::string> scriptEnvironment = folderEnvironment();
  scriptEnvironment.push_back("DISPLAY=");
  testsupport::childProcess script;
  ASSERT_TRUE(script.start("bash", {PENDREL_SOURCE_DIR "/scripts/start-desktop", PENDREL_BUILD_DIR},
                           scriptEnvironment, folder_ + "/script.log"));
  EXPECT_EQ(script.waitForExit(20000), 1 << 8);
  EXPECT_NE(readFile(folder_ + "/script.log").find("already running"), std::string::npos);

  // The first one still serves, and once it has gone another may start.
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(e2e::isListening(port));
  kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.waitForExit(15000), 0);
  testsupport::childProcess third;
  ASSERT_TRUE(third.start(PENDREL_BUILD_DIR "/shell/pendrel", {}, environment, folder_ + "/third.log"));
  EXPECT_TRUE(e2e::waitForListening(port, true, 20000));
  kill(third.pid(), SIGTERM);
  EXPECT_EQ(third.waitForExit(15000), 0);
}

// The window manager starts at the same moment as Pendrel (the race the script now avoids),
// or only after Pendrel's window is up: either way the window ends up shown and managed.
TEST_F(StartOrder, TheMainWindowIsShownWhenTheWindowManagerArrivesLateOrAtTheSameTime) {
  ASSERT_GT(prepareSharing(), 0);
  for (bool late : {true, false, false, false}) {
    SCOPED_TRACE(late ? "manager after the window" : "manager with the window");
    testsupport::xvfbServer server;
    ASSERT_TRUE(server.start());
    std::vector<std::string> environment = server.environment();
    for (const std::string& entry : folderEnvironment()) environment.push_back(entry);
    testsupport::childProcess host, manager;
    if (!late) ASSERT_TRUE(manager.start("openbox", {"--sm-disable"}, server.environment()));
    ASSERT_TRUE(host.start(PENDREL_BUILD_DIR "/shell/pendrel", {}, environment, folder_ + "/host.log"));
    xLook x(server.display());
    ASSERT_TRUE(x.ok());
    if (late) {
      for (int waited = 0; waited < 15000 && !x.state("Share Desktop").viewable; waited += 100) pauseMs(100);
      ASSERT_TRUE(x.state("Share Desktop").viewable);
      ASSERT_TRUE(manager.start("openbox", {"--sm-disable"}, server.environment()));
    }
    const windowState main = x.waitShownAndManaged("Share Desktop", 15000);
    EXPECT_TRUE(main.viewable);
    EXPECT_TRUE(main.managed);
    // The name desktop entries match (the instance; X capitalizes the class) and the icon
    // task bars show.
    EXPECT_EQ(x.windowClass("Share Desktop"), "pendrel/Pendrel");
    EXPECT_EQ(x.iconSize("Share Desktop"), std::make_pair(48L, 48L));
    kill(host.pid(), SIGTERM);
    EXPECT_EQ(host.waitForExit(15000), 0);
  }
}

}  // namespace
}  // namespace pendrel
