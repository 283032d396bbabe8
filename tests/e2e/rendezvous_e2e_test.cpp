// Pendrel as a client of the rendezvous service, every part a real process on loopback:
// corvane-server, pendrel under a private X server driven through its windows with xdotool,
// and friends who are viewing users of the viewer library.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "channels/shape.h"
#include "channels/shape_message.h"
#include "foundation/preferences.h"
#include "foundation/reporting.h"
#include "foundation/share_users.h"
#include "platform/ticks.h"
#include "tests/e2e/host_run.h"
#include "tests/e2e/running_host.h"
#include "tests/e2e/viewer_run.h"
#include "tests/e2e/window_driver.h"
#include "tests/e2e/x_probe.h"
#include "channels/shape.h"
#include "tests/support/child_process.h"
#include "tests/support/service_port.h"
#include "tools/viewer/rendezvous_viewer.h"

namespace pendrel {
namespace {

using e2e::pauseMs;
using e2e::windowDriver;

// Where things are in pendrel's windows (window-relative centres).
constexpr int loginNameX = 210, loginNameY = 24, loginPasswordY = 56, loginButtonY = 130;
// The three fields of the window share one x and differ in y. The clicks land on bare positions,
// so a changed layout in pendrel has to be followed here or the text goes into the wrong field.
constexpr int createX = 260, createNameY = 24, createPasswordY = 56, createConfirmY = 88;
constexpr int createButtonX = 235, createButtonY = 140;
constexpr int friendsAddX = 67, friendsAddY = 118, friendsFirstRowX = 80, friendsFirstRowY = 197;
constexpr int friendsSendIMX = 67, friendsSendIMY = 587, friendsInviteX = 124, friendsInviteY = 543;
constexpr int imEntryX = 150, imEntryY = 240;
constexpr int roomsFirstRowX = 80, roomsFirstRowY = 113, roomsEnterX = 60, roomsEnterY = 547;
constexpr int roomEntryX = 200, roomEntryY = 420;
constexpr int portFieldX = 200, portFieldY = 82, portTestX = 274, portTestY = 82;
constexpr int loginMenuX = 176;
// Rows of the "Login" menu.
enum loginMenuRow { portTesterRow = 0, createUserRow = 2, chatRoomsRow = 6 };

// A viewing user of the service, polled by the test.
struct friendUser {
  // The viewer is built from clock and report, so both must stay declared above it: members are
  // initialised in the order of declaration and destroyed in reverse.
  explicit friendUser(rendezvousViewerSettings settings = {}) : viewer(clock, report, settings) {}
  monotonicTickClock clock;
  collectingReporter report;
  rendezvousViewer viewer;
  // An empty name or text matches anything, so noted(type, "ann") accepts a note of that type from
  // ann whatever it says. Nothing is polled here; use it inside waitFor with this user in the list
  // of friends, or no new note will come in.
  bool noted(int32_t type, const std::string& name = "", const std::string& text = "") const {
    for (const rendezvousNote& note : const_cast<rendezvousViewer&>(viewer).notes())
      if (note.type == type && (name.empty() || note.name == name) && (text.empty() || note.text == text)) return true;
    return false;
  }
};

// SetUp brings up the service, whose port startHost then writes into pendrel's preferences.
// Accounts must exist before a login, and friends live in the test's own process: while they are
// logged in, waits should go through waitFor with them listed, because their connections move on
// only when polled.
class RendezvousRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, which is why the pattern is a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/pendrel-rendezvous-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_TRUE(startService(0));
  }
  void TearDown() override {
    // The driver is built on the host's X server, so it goes before the host stops. The folder is
    // removed last because the service keeps its database and logs there, and the error code keeps
    // a failed removal from throwing.
    driver_.reset();
    host_.stop();
    service_.stop(2000);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // corvane-server on loopback; port 0 picks a free one, read from its first line.
  bool startService(int port) {
    // Each start gets its own log, service-1.log and then service-2.log, so the port after a
    // restart is read from the new process's output and not from the old one's.
    const std::string log = folder_ + "/service-" + std::to_string(++serviceStarts_) + ".log";
    // The database path is the same at each start, so accounts made before a restart are there for
    // the login after it.
    if (!service_.start(CORVANE_SERVER_PATH,
                        {"--listen", "127.0.0.1", "--port", std::to_string(port), "--database", folder_ + "/corvane.db",
                         "--offer-timeout", "3"},
                        {}, log))
      return false;
    // Keeps the real port when 0 was asked for. Helpers connect to this value, and the restart
    // test passes it back in so that pendrel finds the service where it left it.
    servicePort_ = testsupport::waitForServicePort(log, 5000);
    return servicePort_ > 0;
  }

  // pendrel sharing on its own port, pointed at the service.
  void startHost(std::vector<std::pair<std::string, std::string>> more = {}) {
    e2e::hostOptions options;
    // Chosen before the host starts because it travels in the preferences; tests later check who
    // listens on it and look for it in alert texts.
    reversePort_ = e2e::freeLoopbackPort();
    options.preferences = {{"corvanehost", "127.0.0.1"},
                           {"corvaneport", std::to_string(servicePort_)},
                           {"reverseport", std::to_string(reversePort_)}};
    options.preferences.insert(options.preferences.end(), more.begin(), more.end());
    ASSERT_TRUE(host_.start(PENDREL_HOST_PROGRAM, options));
    // Needs the X server that host_.start has just brought up, so it cannot be made any earlier.
    driver_ = std::make_unique<windowDriver>(host_.xServer());
    ASSERT_TRUE(driver_->ok());
  }

  // Polls the friends while waiting: their connections must be served meanwhile.
  // Waits are generous: under a sanitizer on a loaded machine a window takes seconds to answer.
  bool waitFor(const std::function<bool()>& predicate, int timeoutMs, std::vector<friendUser*> friends = {}) {
    const double deadline = e2e::monotonicMs() + timeoutMs;
    while (true) {
      // Friends are polled before the predicate, so it sees what has just arrived, and the
      // deadline is tested last: even a timeout of 0 gets one full try. A predicate that returns
      // false turns the call into a pause during which the friends stay served.
      for (friendUser* user : friends) user->viewer.poll();
      if (predicate()) return true;
      if (e2e::monotonicMs() >= deadline) return false;
      pauseMs(5);
    }
  }
  std::optional<Window> waitForWindow(const std::string& title, int timeoutMs, std::vector<friendUser*> friends = {}) {
    std::optional<Window> found;
    // Assigns and tests in one step, so found holds the result of the last lookup and is empty
    // after a timeout.
    waitFor([&] { return (found = driver_->window(title)).has_value(); }, timeoutMs, friends);
    return found;
  }
  std::optional<e2e::shownDialog> waitForDialog(const std::string& start, int timeoutMs,
                                                std::vector<friendUser*> friends = {}) {
    std::optional<e2e::shownDialog> found;
    waitFor(
        [&] {
          // Compares only the beginning of the text: rfind at position 0 succeeds when the dialog
          // starts with the given words. "The test " thus finds the port tester's answer whether
          // it passed or failed.
          for (const e2e::shownDialog& dialog : driver_->dialogs())
            if (dialog.text.rfind(start, 0) == 0) return (found = dialog).has_value();
          return false;
        },
        timeoutMs, friends);
    return found;
  }

  // An account made through the service by a viewing user.
  void createAccount(const char* name, const char* password) {
    // A short-lived user that exists just to make the account; it goes out of scope on return, so
    // whoever wants to be online has to log in separately.
    friendUser maker;
    ASSERT_TRUE(maker.viewer.createAccount("127.0.0.1", servicePort_, name, password));
    ASSERT_TRUE(waitFor([&] { return maker.viewer.phase() == rendezvousPhase::created; }, 15000, {&maker}));
  }
  // A fatal assertion in a void helper leaves the helper, not the test. A failed login is recorded
  // here, and the caller goes on to its next step.
  void logInFriend(friendUser& user, const char* name, const char* password) {
    ASSERT_TRUE(user.viewer.login("127.0.0.1", servicePort_, name, password));
    ASSERT_TRUE(waitFor([&] { return user.viewer.phase() == rendezvousPhase::loggedIn; }, 15000, {&user}))
        << user.viewer.closeReason();
  }

  // Types the name and password into the login window and presses Login.
  void typeLogin(const std::string& name, const std::string& password, std::vector<friendUser*> friends = {}) {
    const std::optional<Window> login = waitForWindow("Login to Corvane", 10000, friends);
    ASSERT_TRUE(login.has_value());
    // The name is filled, as the window may already show one from an earlier attempt. The password
    // is clicked into and typed without fill, so that field has to be empty by then. All three
    // clicks use the same x.
    ASSERT_TRUE(driver_->fill(*login, loginNameX, loginNameY, name));
    ASSERT_TRUE(driver_->click(*login, loginNameX, loginPasswordY));
    ASSERT_TRUE(driver_->type(password));
    ASSERT_TRUE(driver_->click(*login, loginNameX, loginButtonY));
  }
  Window logInPendrel(const std::string& name, const std::string& password, std::vector<friendUser*> friends = {}) {
    typeLogin(name, password, friends);
    const std::optional<Window> list = waitForWindow(name + "'s Friends List", 10000, friends);
    // A function that returns a value cannot use the fatal assertions, so the failure is noted and
    // 0 is returned; callers test for it before they click.
    EXPECT_TRUE(list.has_value()) << host_.hostOutput();
    return list.value_or(0);
  }
  // Opens a window from the "Login" menu of the main window: the menu, then its row by keys.
  std::optional<Window> openFromLoginMenu(int row, const std::string& title, std::vector<friendUser*> friends = {}) {
    // A click or key can get lost while the window is busy, so the whole sequence is tried up to
    // three times. A failed click or key press uses up one attempt as well.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::optional<Window> main = driver_->window("Share Desktop");
      if (!main || !driver_->click(*main, loginMenuX, 12)) continue;
      // Gives the menu 300 ms to open before the keys go out, with the friends served meanwhile.
      waitFor([] { return false; }, 300, friends);
      std::string keys;
      // An opened menu has no row chosen, so one Down reaches row 0. Row 2 needs three: "Down Down
      // Down Return".
      for (int i = 0; i <= row; ++i) keys += "Down ";
      if (!driver_->key(keys + "Return")) continue;
      if (std::optional<Window> shown = waitForWindow(title, 3000, friends)) return shown;
      if (!driver_->dialogs().empty()) break;  // the menu answered with a message instead
      // Closes a menu that may still be open; otherwise the click of the next attempt would meet
      // the open menu instead of opening it.
      driver_->key("Escape");
    }
    return std::nullopt;
  }
  // Meant for failure messages: it shows what pendrel was saying when an expected window did not
  // come, and is empty when no dialog is up.
  std::string firstDialogText() {
    const std::vector<e2e::shownDialog> shown = driver_->dialogs();
    return shown.empty() ? "" : shown[0].text;
  }
  // The friend asks pendrel's user for friendship and pendrel's user adds the friend back.
  void befriend(Window friendsList, friendUser& user, const std::string& ownName) {
    // The request from the friend's side comes first, and pendrel's user then names the friend in
    // the dialog. Returning does not mean that the friendship is settled: callers wait for the
    // buddyPresenceType note afterwards.
    user.viewer.addFriend(ownName.c_str());
    ASSERT_TRUE(driver_->click(friendsList, friendsAddX, friendsAddY));
    const std::optional<e2e::shownDialog> ask = waitForDialog("Friend's UserName:", 15000, {&user});
    ASSERT_TRUE(ask.has_value());
    ASSERT_TRUE(driver_->answer(*ask, "ctrl+a"));
    ASSERT_TRUE(driver_->type(user.viewer.loginName()));
    ASSERT_TRUE(driver_->key("Return"));
  }

  // ann in pendrel and bob as a viewing user, logged in and friends of each other.
  Window annAndBob(friendUser& bob, std::vector<std::pair<std::string, std::string>> more = {}) {
    createAccount("ann", "ann-Pass-1");
    createAccount("bob", "bob-Pass-1");
    startHost(std::move(more));
    // Bob is online before ann logs in and is passed along to each wait from here on, so his
    // connection is served while pendrel's windows are worked.
    logInFriend(bob, "bob", "bob-Pass-1");
    const Window list = logInPendrel("ann", "ann-Pass-1", {&bob});
    // Stops before befriend clicks into window 0; the tests check the returned value. The wait for
    // the presence note below does not affect the result.
    if (list == 0) return 0;
    befriend(list, bob, "ann");
    waitFor([&] { return bob.noted(buddyPresenceType, "ann"); }, 15000, {&bob});
    return list;
  }
  // The session bob's request led to, polled until ready; null when none came.
  std::unique_ptr<viewerSession> takeReadySession(friendUser& bob) {
    // Two stages: bob's viewer is polled until it has a session, then ownership moves to the
    // caller. From that point bob's poll no longer drives it, so the predicate below polls the
    // session itself.
    if (!waitFor([&] { return bob.viewer.hasSession(); }, 15000, {&bob})) return nullptr;
    std::unique_ptr<viewerSession> session = bob.viewer.takeSession();
    waitFor([&] {
      session->poll();
      // An ended session also stops the wait, so a refusal is reported at once with its reason
      // instead of after 10 s.
      return session->phase() == viewerPhase::ready || session->phase() == viewerPhase::ended;
    }, 10000, {&bob});
    if (session->phase() != viewerPhase::ready) ADD_FAILURE() << "session ended: " << session->endReason();
    return session->phase() == viewerPhase::ready ? std::move(session) : nullptr;
  }
  // What pendrel saved when it quit: its users and its own port.
  void expectOwnShareSaved() {
    // This ends the host, so it has to be the last step of a test. The file is read once the
    // process is gone, when what it saved on quitting is complete.
    const int pid = host_.hostPid();
    kill(pid, SIGTERM);
    ASSERT_TRUE(waitFor([&] { return !host_.hostRunning(); }, 15000));
    collectingReporter report;
    manualTickClock clock;
    appPreferences prefs(report, clock);
    prefs.setFolders(host_.preferencesFolder(), "");
    ASSERT_TRUE(prefs.loadPrefsFromFile(preferencesFileName));
    // The cast gives the null pointer a type, which selects the overload for whole numbers. The
    // saved port must be the user's own, not the one used for a friend's session.
    EXPECT_EQ(prefs.getPref("defaultport", static_cast<int32_t*>(nullptr)), host_.port());
    shareUsersTable users;
    users.loadFromPrefs(prefs);
    // A single user with the original name and password shows that nothing made for a friend's
    // session was saved along with the user's own share.
    ASSERT_EQ(users.numberOfUsers(), 1);
    EXPECT_STREQ(users.user(0).name, "tester");
    EXPECT_STREQ(users.user(0).password, host_.options().password.c_str());
    // No one-time letters anywhere in the file's values.
    prefs.forEachPref([](const prefEntry& entry) {
      const std::string value = entry.text;
      int capitals = 0;
      // Counts the current run of letters from A to Y; any other character, Z included, sets it
      // back to 0. "ABcD" gives 1, 2, 0, 1. The limit is tested after each letter, so a run of 15
      // is caught wherever it stands in the value.
      for (char c : value) capitals = (c >= 'A' && c <= 'Y') ? capitals + 1 : 0;
      EXPECT_LT(capitals, 15) << entry.name << " = " << value;
    });
  }

  std::string alerts() const { return host_.hostOutput(); }
  // Searches all output since the host started, so an alert from earlier in the same test matches
  // too; a repeated alert cannot be told from the first one this way.
  bool alertShown(const std::string& start) const { return alerts().find("alert: " + start) != std::string::npos; }

  std::string folder_;
  testsupport::childProcess service_;
  int serviceStarts_ = 0;
  int servicePort_ = 0;
  int reversePort_ = 0;
  e2e::runningHost host_;
  // Declared after host_, so it is destroyed first even without the reset in TearDown.
  std::unique_ptr<windowDriver> driver_;
};

TEST_F(RendezvousRun, AnAccountMadeInPendrelLogsInAndTalksWithAFriendInMessagesAndARoom) {
  createAccount("bob", "bob-Pass-1");
  startHost();
  // The Create New User window of the Login menu.
  const std::optional<Window> create = openFromLoginMenu(createUserRow, "Create New User");
  ASSERT_TRUE(create.has_value());
  ASSERT_TRUE(driver_->fill(*create, createX, createNameY, "ann"));
  ASSERT_TRUE(driver_->click(*create, createX, createPasswordY));
  ASSERT_TRUE(driver_->type("ann-Pass-1"));
  ASSERT_TRUE(driver_->click(*create, createX, createConfirmY));
  ASSERT_TRUE(driver_->type("ann-Pass-1"));
  ASSERT_TRUE(driver_->click(*create, createButtonX, createButtonY));
  ASSERT_TRUE(driver_->waitUntilGone("Create New User", 5000));
  // A plain pause will do here because no friend is logged in yet; bob connects just below. Typing
  // a login before the answer has arrived would have its name and password overwritten.
  pauseMs(1500);  // the service's answer fills the login window's name and empties its password

  friendUser bob;
  logInFriend(bob, "bob", "bob-Pass-1");
  const Window list = logInPendrel("ann", "ann-Pass-1", {&bob});
  ASSERT_NE(list, 0u);
  EXPECT_FALSE(driver_->window("Login to Corvane").has_value());
  EXPECT_TRUE(driver_->dialogs().empty());  // the service proved the password: no warning
  befriend(list, bob, "ann");
  ASSERT_TRUE(waitFor([&] { return bob.noted(buddyPresenceType, "ann"); }, 15000, {&bob}));

  // bob is online in ann's list: the first row opens the conversation with him.
  pauseMs(300);
  // The click on the row selects bob and the button then acts on the selection, so the order
  // matters.
  ASSERT_TRUE(driver_->click(list, friendsFirstRowX, friendsFirstRowY));
  ASSERT_TRUE(driver_->click(list, friendsSendIMX, friendsSendIMY));
  const std::optional<Window> talk = waitForWindow("Instant Message with \"bob\"", 15000, {&bob});
  ASSERT_TRUE(talk.has_value()) << firstDialogText();
  ASSERT_TRUE(driver_->click(*talk, imEntryX, imEntryY));
  // The at sign and %s must reach bob literally, which the comparison two steps further on checks.
  ASSERT_TRUE(driver_->type("hello @bob 100%s"));
  // Has to be seen before Return: up to then the text is unsent, so the notice can come from
  // nothing but the typing.
  ASSERT_TRUE(waitFor([&] { return bob.noted(friendIsTypingType, "ann"); }, 15000, {&bob}));
  ASSERT_TRUE(driver_->key("Return"));
  ASSERT_TRUE(waitFor([&] { return bob.noted(instantMessageDeliveryType, "ann", "hello @bob 100%s"); }, 15000, {&bob}));

  // bob's message and typing notice reach ann's conversation, which echoes the message.
  bob.viewer.sendTyping("ann");
  bob.viewer.sendInstantMessage("ann", "hi ann");
  // The copy comes back to bob under ann's name, which shows that her side has taken the message
  // and not merely that the service accepted it.
  ASSERT_TRUE(waitFor([&] { return bob.noted(instantMessageCopyType, "ann", "hi ann"); }, 15000, {&bob}));
  EXPECT_TRUE(driver_->window("Instant Message with \"bob\"").has_value());

  // A room: bob makes it, ann enters it from the room list and both talk.
  bob.viewer.createRoom("Lobby");
  bob.viewer.enterRoom("Lobby");
  // The room must exist before pendrel opens its list, as the test then clicks the first row
  // without reading it.
  ASSERT_TRUE(waitFor([&] { return bob.viewer.currentRoom() == "Lobby"; }, 15000, {&bob}));
  const std::optional<Window> rooms = openFromLoginMenu(chatRoomsRow, "Rooms", {&bob});
  ASSERT_TRUE(rooms.has_value()) << firstDialogText();
  pauseMs(500);
  ASSERT_TRUE(driver_->click(*rooms, roomsFirstRowX, roomsFirstRowY));
  ASSERT_TRUE(driver_->click(*rooms, roomsEnterX, roomsEnterY));
  const std::optional<Window> room = waitForWindow("Lobby", 15000, {&bob});
  ASSERT_TRUE(room.has_value()) << firstDialogText();
  // Waits until bob sees ann among the members, so that her first line is sent to a room in which
  // both are present.
  ASSERT_TRUE(waitFor([&] {
    for (const std::string& member : bob.viewer.roomMembers())
      if (member == "ann") return true;
    return false;
  }, 15000, {&bob}));
  ASSERT_TRUE(driver_->click(*room, roomEntryX, roomEntryY));
  ASSERT_TRUE(driver_->type("hi room"));
  ASSERT_TRUE(driver_->key("Return"));
  ASSERT_TRUE(waitFor([&] {
    // The line arrives with a newline that was not typed as text, so the comparison includes it.
    for (const roomLine& line : bob.viewer.roomTranscript())
      if (line.user == "ann" && line.text == "hi room\n") return true;
    return false;
  }, 15000, {&bob}));
  bob.viewer.sendRoomText("hello ann\n");
  // Ann's line was the first in bob's transcript; the second is his own.
  ASSERT_TRUE(waitFor([&] { return bob.viewer.roomTranscript().size() >= 2; }, 15000, {&bob}));
  EXPECT_TRUE(driver_->window("Lobby").has_value());

  // A shape each way on the room's board.
  ASSERT_TRUE(driver_->drag(*room, 60, 60, 160, 120));
  ASSERT_TRUE(waitFor([&] { return bob.noted(varerOrudShapeType, "Lobby"); }, 15000, {&bob}));
  // Read after ann's drag, so the colour is that of the board before bob's shape. Her drag ends at
  // 160,120, well away from this point.
  const std::optional<uint32_t> before = driver_->pixel(*room, 400, 250);
  ASSERT_TRUE(before.has_value());
  shape square;
  square.setClient(999);
  square.setId(1);
  square.setTool(filledRectangleTool);
  square.setColor(5);
  // The corners 350,200 and 450,290 enclose the sampled point 400,250 with room to spare, so a
  // small offset between board and window does not matter.
  square.setFrom({350, 200});
  square.setTo({450, 290});
  uint8_t record[shapeMessageCapacity];
  const int32_t length = packShape(record, square);
  // The id and the tool are given beside the record and repeat what was packed into it; keep them
  // equal when changing the shape.
  bob.viewer.sendRoomShape(1, filledRectangleTool, record, length);
  EXPECT_TRUE(waitFor([&] { return driver_->pixel(*room, 400, 250) != before; }, 15000, {&bob}))
      << "the board still shows " << std::hex << before.value_or(0);
  EXPECT_TRUE(driver_->dialogs().empty()) << firstDialogText();
}


TEST_F(RendezvousRun, RequestsAndInvitationsGetDirectSessionsAndTheShareIsTheUsersOwnAgainAfterEach) {
  friendUser bob;
  ASSERT_NE(annAndBob(bob, {{"autoallowfriend", "BOB"}}), 0u);
  // Noted before any session starts, to be compared with what listens during and after each one.
  const int ownPort = host_.port();
  // bob asks; the auto-allowed friend "BOB" is the same user in another case: nobody is asked.
  ASSERT_TRUE(bob.viewer.requestControl("ann"));
  std::unique_ptr<viewerSession> session = takeReadySession(bob);
  ASSERT_NE(session, nullptr) << alerts();
  EXPECT_FALSE(bob.viewer.sessionCameReverse());
  EXPECT_TRUE(driver_->dialogs().empty()) << firstDialogText();
  // While bob is connected the share is on the other port and the user's own is closed; both
  // checks belong before the disconnect.
  EXPECT_TRUE(e2e::isListening(reversePort_));
  EXPECT_FALSE(e2e::isListening(ownPort));
  session->disconnect();
  session.reset();
  // The switch back takes a moment after the viewer leaves, so it is awaited. The next request
  // must not start before the own share is up again.
  EXPECT_TRUE(e2e::waitForListening(ownPort, true, 10000)) << alerts();
  EXPECT_TRUE(e2e::waitForListening(reversePort_, false, 5000));

  // An accepted request from a friend who is not auto-allowed is asked first.
  friendUser cid;
  createAccount("cid", "cid-Pass-1");
  logInFriend(cid, "cid", "cid-Pass-1");
  befriend(driver_->window("ann's Friends List").value_or(0), cid, "ann");
  // Bob stays in the list although cid is the one acting: he is still logged in, and his
  // connection has to be served as well.
  waitFor([&] { return cid.noted(buddyPresenceType, "ann"); }, 15000, {&cid, &bob});
  ASSERT_TRUE(cid.viewer.requestControl("ann"));
  const std::optional<e2e::shownDialog> ask =
      waitForDialog("The user \"cid\" is requesting control of your desktop.", 10000, {&cid, &bob});
  ASSERT_TRUE(ask.has_value()) << alerts();
  // Return accepts the request; without this answer no session would come for takeReadySession to
  // wait for.
  ASSERT_TRUE(driver_->answer(*ask, "Return"));
  session = takeReadySession(cid);
  ASSERT_NE(session, nullptr) << alerts();
  session->disconnect();
  session.reset();
  EXPECT_TRUE(e2e::waitForListening(ownPort, true, 10000)) << alerts();

  // ann invites cid, the friend on the list's first row (the newest); cid accepts.
  const Window list = driver_->window("ann's Friends List").value_or(0);
  // Selects cid, then invites the selection. With bob on this row the invitation would go to him
  // and the wait for cid's note would run out.
  ASSERT_TRUE(driver_->click(list, friendsFirstRowX, friendsFirstRowY));
  ASSERT_TRUE(driver_->click(list, friendsInviteX, friendsInviteY));
  ASSERT_TRUE(waitFor([&] { return cid.noted(inviteControlDesktopDeliveryType, "ann"); }, 15000, {&cid, &bob}))
      << firstDialogText();
  ASSERT_TRUE(cid.viewer.answerInvitation("ann", true));
  session = takeReadySession(cid);
  ASSERT_NE(session, nullptr) << alerts();
  session->disconnect();
  session.reset();
  EXPECT_TRUE(e2e::waitForListening(ownPort, true, 10000)) << alerts();
  expectOwnShareSaved();
}

TEST_F(RendezvousRun, ABlockedDirectPortLeadsToAReverseConnectionAndARefusedOneToTheRelayRequest) {
  // The share listens on another loopback address than the one the service sees: the viewer's
  // direct connection finds nobody, as behind a router without forwarding.
  friendUser bob;
  // Moves the share to another loopback address while the service still reports the one pendrel
  // connected from, so the direct attempt fails at once and bob needs no dialog to be let in.
  ASSERT_NE(annAndBob(bob, {{"autoallowfriend", "bob"}, {"listenaddress", "127.0.0.2"}}), 0u);
  const int ownPort = host_.port();
  ASSERT_TRUE(bob.viewer.requestControl("ann"));
  std::unique_ptr<viewerSession> session = takeReadySession(bob);
  ASSERT_NE(session, nullptr) << alerts();
  // The session is ready either way; this is what proves that pendrel connected to the viewer.
  EXPECT_TRUE(bob.viewer.sessionCameReverse());
  EXPECT_TRUE(alertShown("Port " + std::to_string(reversePort_) + " is not forwarded.  Connecting to Viewer."));
  session->disconnect();
  session.reset();
  EXPECT_TRUE(e2e::waitForListening(ownPort, true, 10000)) << alerts();

  // A viewer that waits on an address nobody reaches: the reverse connection is refused too.
  rendezvousViewerSettings unreachable;
  // Must be set before dan is constructed, since the settings are passed to his viewer there.
  unreachable.reverseAddress = 0x7F000003;
  friendUser dan(unreachable);
  createAccount("dan", "dan-Pass-1");
  logInFriend(dan, "dan", "dan-Pass-1");
  befriend(driver_->window("ann's Friends List").value_or(0), dan, "ann");
  waitFor([&] { return dan.noted(buddyPresenceType, "ann"); }, 15000, {&dan, &bob});
  ASSERT_TRUE(dan.viewer.requestControl("ann"));
  // Dan is not in the auto-allow list, so unlike bob he has to be accepted in a dialog first.
  const std::optional<e2e::shownDialog> ask =
      waitForDialog("The user \"dan\" is requesting control of your desktop.", 10000, {&dan, &bob});
  ASSERT_TRUE(ask.has_value()) << alerts();
  ASSERT_TRUE(driver_->answer(*ask, "Return"));
  // Both attempts have to fail before this alert comes, hence the longer wait of 20 s.
  ASSERT_TRUE(waitFor([&] { return alertShown("Could not do a reverse connect.  Connecting through Farreach Service."); },
                      20000, {&dan, &bob}))
      << alerts();
  EXPECT_FALSE(dan.viewer.hasSession());
  // Even though no session came about, the user's own share must be listening again.
  EXPECT_TRUE(e2e::waitForListening(ownPort, true, 10000)) << alerts();
  expectOwnShareSaved();
}

TEST_F(RendezvousRun, AFriendReachableNeitherWayGetsTheDesktopThroughTheRelay) {
  // The share listens where the service's address does not lead, and the friend waits for a
  // reverse connection where nobody reaches it: only the relay is left.
  rendezvousViewerSettings unreachable;
  unreachable.reverseAddress = 0x7F000003;
  // Asks for 8 bits per pixel, which the depth check further down confirms; the picture is
  // compared with the real screen at that depth.
  unreachable.wishes.resolution = 8;
  unreachable.wishes.maxOutstanding = 8;
  friendUser bob(unreachable);
  ASSERT_NE(annAndBob(bob, {{"autoallowfriend", "bob"}, {"listenaddress", "127.0.0.2"}}), 0u);
  const int ownPort = host_.port();
  ASSERT_TRUE(bob.viewer.requestControl("ann"));
  // A relayed session stays inside bob's viewer and is not taken out: polling bob drives it. The
  // pointer is null until it exists, so it is tested before the phase.
  ASSERT_TRUE(waitFor([&] {
    viewerSession* relayed = bob.viewer.relayedSession();
    return relayed && relayed->phase() == viewerPhase::ready;
  }, 40000, {&bob})) << alerts();
  // The wait above has proved the pointer valid. The reference is good until leaveRelayed is
  // called, so nothing may use it after that.
  viewerSession& relayed = *bob.viewer.relayedSession();
  EXPECT_FALSE(e2e::isListening(ownPort)) << "the direct share is off while the relayed one runs";

  // The picture, at depth 8, equals the X screen.
  Display* display = XOpenDisplay(host_.xServer().display().c_str());
  ASSERT_NE(display, nullptr);
  int width = 0, height = 0;
  std::vector<uint32_t> screen = e2e::readScreen(display, width, height);
  e2e::pictureDifference difference;
  const bool equal = waitFor([&] {
    difference = e2e::comparePicture(relayed.picture(), screen, width, height);
    // The screen may have changed since it was read, so after a mismatch it is read afresh and the
    // next round compares with that. A still screen settles with a difference of 0.
    if (difference.count != 0) screen = e2e::readScreen(display, width, height);
    return difference.count == 0;
  }, 20000, {&bob});
  EXPECT_TRUE(equal) << difference.count << " pixels differ, " << difference.first;
  EXPECT_EQ(relayed.picture().depth, 8);

  // The friend's mouse moves the real pointer.
  relayed.sendMouse(123, 77, 0);
  int x = 0, y = 0;
  EXPECT_TRUE(waitFor([&] { return e2e::pointerPosition(display, x, y) && x == 123 && y == 77; }, 15000, {&bob}))
      << x << "," << y;

  // The friend's keys reach a real X client as typed.
  {
    e2e::xProbeWindow probe;
    ASSERT_TRUE(probe.open(host_.xServer().display(), 300, 250, 300, 200));
    // The middle of the probe window: 300 + 150 and 250 + 100. The pause after it lets the pointer
    // arrive before the focus is set.
    relayed.sendMouse(450, 350, 0);
    waitFor([] { return false; }, 200, {&bob});
    probe.focus();
    for (const char c : std::string("relay 42")) {
      // One key at a time with 5 ms of polling in between, so that they travel as separate
      // strokes; the exact comparison below would show a lost or swapped one.
      relayed.sendKey(c, 0);
      waitFor([] { return false; }, 5, {&bob});
    }
    EXPECT_TRUE(waitFor([&] {
      // The probe collects its characters only when pumped, so this has to happen inside the wait.
      // "relay 42" is 8 characters long.
      probe.pump();
      return probe.typed.size() >= 8;
    }, 10000, {&bob}));
    EXPECT_EQ(probe.typed, "relay 42");
  }

  // A filled rectangle the friend draws appears on the host's Varer-Orud board.
  const std::optional<Window> main = driver_->window("Share Desktop");
  ASSERT_TRUE(main.has_value());
  // The click brings the main window to the front, so that Ctrl+B goes to it and not to whatever
  // had the focus before.
  ASSERT_TRUE(driver_->click(*main, 200, 80));
  ASSERT_TRUE(driver_->key("ctrl+b"));
  const std::optional<Window> board = waitForWindow("Varer-Orud", 10000, {&bob});
  ASSERT_TRUE(board.has_value());
  // Tool and colour are chosen before the press, as the stroke is drawn with them. Colour 0 is the
  // one that the host's board must show as 0xff0000.
  relayed.boardChoices().currentTool = filledRectangleTool;
  relayed.boardChoices().currentColor = 0;
  relayed.whiteboard().board().press({250, 100});
  relayed.whiteboard().board().drag({350, 150});
  relayed.whiteboard().board().release({350, 150}, 0);
  // The rectangle runs from 250,100 to 350,150, so 300,125 is its centre and does not depend on
  // how the edge is drawn.
  EXPECT_TRUE(waitFor([&] { return e2e::windowPixel(display, *board, 300, 125) == 0xff0000; }, 10000, {&bob}))
      << "the host's board shows the friend's rectangle: " << std::hex << e2e::windowPixel(display, *board, 300, 125);
  XCloseDisplay(display);

  // The friend leaves: the share ends with the alert, and the user's own share is back.
  bob.viewer.leaveRelayed();
  EXPECT_TRUE(waitFor([&] { return alertShown("The remote user has disconnected from you on "); }, 10000, {&bob}))
      << alerts();
  EXPECT_TRUE(e2e::waitForListening(ownPort, true, 10000)) << alerts();
  expectOwnShareSaved();
}

TEST_F(RendezvousRun, ThePortTesterPassesOnAFreePortAndFailsOnOneAnotherProgramHolds) {
  createAccount("ann", "ann-Pass-1");
  startHost();
  ASSERT_NE(logInPendrel("ann", "ann-Pass-1"), 0u);
  const std::optional<Window> tester = openFromLoginMenu(portTesterRow, "Port Tester");
  ASSERT_TRUE(tester.has_value()) << firstDialogText();
  ASSERT_TRUE(driver_->click(*tester, portTestX, portTestY));
  // The common beginning matches either outcome, so a failed test shows its text in the comparison
  // below instead of a timeout.
  std::optional<e2e::shownDialog> result = waitForDialog("The test ", 10000);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->text, "The test passed - you correctly have this port forwarded to this computer.");
  // The message has to be closed before the menu is used again: openFromLoginMenu gives up when it
  // finds a dialog on screen.
  ASSERT_TRUE(driver_->answer(*result, "Return"));

  // Something else listens on the port and answers nothing.
  const int held = e2e::freeLoopbackPort();
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(held));
  // Bound to all addresses, the port is taken for pendrel on whichever address it tries.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Nothing ever accepts: the kernel completes incoming connections from the backlog, so the port
  // looks open but sends no reply.
  ASSERT_EQ(::listen(holder, 5), 0);
  ASSERT_TRUE(e2e::waitForListening(held, true, 5000));
  const std::optional<Window> again = openFromLoginMenu(portTesterRow, "Port Tester");
  ASSERT_TRUE(again.has_value()) << firstDialogText();
  ASSERT_TRUE(driver_->fill(*again, portFieldX, portFieldY, std::to_string(held)));
  ASSERT_TRUE(driver_->click(*again, portTestX, portTestY));
  result = waitForDialog("The test ", 15000);
  ASSERT_TRUE(result.has_value()) << alerts();
  // Compares the beginning alone, since a failed test may add more text after this sentence.
  EXPECT_EQ(result->text.rfind("The test failed - you do not have this port forwarded to this computer.", 0), 0u)
      << result->text;
  ::close(holder);
}

TEST_F(RendezvousRun, ThreeWrongPasswordsEndTheConnectionWithTheOfferOfANewAccount) {
  createAccount("ann", "ann-Pass-1");
  startHost();
  // The first two refusals show the same message and leave the login window usable; the third
  // takes another path and is handled after the loop.
  for (const char* wrong : {"wrong-1", "wrong-2"}) {
    typeLogin("ann", wrong);
    const std::optional<e2e::shownDialog> refused = waitForDialog("Incorrect username and/or password.", 15000);
    ASSERT_TRUE(refused.has_value()) << alerts();
    ASSERT_TRUE(driver_->answer(*refused, "Return"));
    // The old message must be gone before the next login, or waitForDialog would find it again and
    // take it for the new refusal. Either sign of its closing will do.
    ASSERT_TRUE(driver_->waitUntilGone("Pendrel", 2000) || driver_->dialogs().empty());
  }
  typeLogin("ann", "wrong-3");
  const std::optional<e2e::shownDialog> third = waitForDialog("You have tried 3 incorrect usernames", 15000);
  ASSERT_TRUE(third.has_value()) << alerts();
  ASSERT_TRUE(driver_->answer(*third, "Escape"));  // no
  // Declining the offer brings a second message, and it must be answered too before the end of the
  // connection is checked.
  const std::optional<e2e::shownDialog> later = waitForDialog("You can create a free username anytime", 5000);
  ASSERT_TRUE(later.has_value());
  ASSERT_TRUE(driver_->answer(*later, "Return"));
  EXPECT_TRUE(waitFor([&] { return alertShown("The connection to Corvane has been terminated on"); }, 10000))
      << alerts();
  EXPECT_FALSE(driver_->window("ann's Friends List").has_value());
}

TEST_F(RendezvousRun, AfterTheServiceRestartsPendrelLogsInAgainOnItsOwn) {
  createAccount("ann", "ann-Pass-1");
  startHost();
  ASSERT_NE(logInPendrel("ann", "ann-Pass-1"), 0u);
  service_.stop(2000);
  ASSERT_TRUE(waitFor([&] { return alertShown("The connection to Corvane has been terminated on"); }, 10000));
  // Measured from when the alert was seen, which is slightly after the connection dropped; the
  // lower limit of 14 s below allows for that.
  const double lost = e2e::monotonicMs();
  // The same port as before, because pendrel's preferences still name it; a freshly picked one
  // would never be found.
  ASSERT_TRUE(startService(servicePort_));
  // 25 s leaves room for the pause of 15 s and the login that follows it.
  ASSERT_TRUE(waitFor([&] { return alertShown("Re-Connected to Corvane on"); }, 25000)) << alerts();
  EXPECT_GT(e2e::monotonicMs() - lost, 14000);  // the 15 s pause, less the time the stream took to drop
  EXPECT_TRUE(waitForWindow("ann's Friends List", 10000).has_value()) << alerts();
  EXPECT_TRUE(driver_->dialogs().empty()) << firstDialogText();  // the re-login asks nothing
}

TEST_F(RendezvousRun, ALoginFromPendrelOffersToLogTheOtherLocationOff) {
  createAccount("ann", "ann pass with spaces");
  friendUser elsewhere;
  logInFriend(elsewhere, "ann", "ann pass with spaces");
  startHost();
  // The other login is polled during all these waits, so it is still alive when the service
  // reports it and can notice that it is being logged off.
  typeLogin("ann", "ann pass with spaces", {&elsewhere});
  const std::optional<e2e::shownDialog> ask =
      waitForDialog("You are already logged in from another location.", 10000, {&elsewhere});
  ASSERT_TRUE(ask.has_value()) << alerts();
  ASSERT_TRUE(driver_->answer(*ask, "Return"));
  EXPECT_TRUE(waitForWindow("ann's Friends List", 10000, {&elsewhere}).has_value()) << alerts();
  // The new login alone is not enough: the earlier one must also have been closed, so that the
  // user is logged in at one place.
  EXPECT_TRUE(waitFor([&] { return elsewhere.viewer.phase() == rendezvousPhase::closed; }, 10000, {&elsewhere}));
}

}  // namespace
}  // namespace pendrel
