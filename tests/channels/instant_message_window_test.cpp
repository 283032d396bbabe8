// The host's "Instant Message" window on a real X server, driven through its own handlers:
// "Send" follows the connection, an empty entry sends nothing, the message is the name, a
// colon, a blank and the entry, a received text shows the window, and the typing status
// clears itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "channels/instant_message_window.h"
#include "foundation/preferences.h"
#include "foundation/reporting.h"
#include "platform/attention.h"
#include "shell/toolkit/toolkit.h"
#include "tests/support/xvfb_server.h"

namespace pendrel {
namespace {

// One X server and one toolkit start serve the whole suite, while each test gets its own window,
// clock and preferences. The window is declared after the preferences, clock and notice it is
// given. Members are destroyed in reverse order, so it goes before them. The senders only record
// what the window would have sent.
class InstantMessageWindowOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new testsupport::xvfbServer();
    ASSERT_TRUE(server->start());
    // An X client reads DISPLAY when it connects, so the variable must name the new server before
    // the toolkit starts.
    setenv("DISPLAY", server->display().c_str(), 1);
    ASSERT_TRUE(initapp("Pendrel"));
  }
  static void TearDownTestSuite() {
    // The toolkit ends while its server is still running; the server is deleted afterwards.
    endapp();
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    prefs.dontSavePrefsFile();
    instantMessageSenders senders;
    senders.sendInstantMessage = [this](const std::string& text) { sent.push_back(text); };
    senders.sendUserIsTyping = [this] { ++typingNotices; };
    window = std::make_unique<instantMessageWindow>(prefs, clock, notice, std::move(senders), 61937);
    window->IMGui();
  }
  static testsupport::xvfbServer* server;
  manualTickClock clock;
  collectingReporter report;
  appPreferences prefs{report, clock};
  memoryAttention attention;
  newMessageNotice notice{&attention, nullptr, 1, report};
  std::unique_ptr<instantMessageWindow> window;
  std::vector<std::string> sent;
  int typingNotices = 0;
};
testsupport::xvfbServer* InstantMessageWindowOnX::server = nullptr;

TEST_F(InstantMessageWindowOnX, SendFollowsTheConnectionAndSendsNameColonBlankEntry) {
  settext(window->entry(), "hello");
  window->sendClicked();
  EXPECT_TRUE(sent.empty()) << "\"Send\" is disabled while no viewer is connected";

  window->updateIMWin(true);
  settext(window->entry(), "");
  window->sendClicked();
  EXPECT_TRUE(sent.empty()) << "an empty entry sends nothing";

  // The "@b" and "%s" must arrive unchanged, which shows that the entry is used neither as markup
  // nor as a format string.
  settext(window->entry(), "hello @b %s");
  window->sendClicked();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "UnamedUser: hello @b %s");
  EXPECT_EQ(gettext(window->entry()), "") << "the entry is emptied";

  prefs.setPref(userNamePreference, "Ann");
  window->IMScreen();
  settext(window->entry(), "again");
  window->sendClicked();
  EXPECT_EQ(sent.back(), "Ann: again");
  window->updateIMWin(false);
  settext(window->entry(), "gone");
  window->sendClicked();
  // Still the two messages from before: once the connection is reported as gone, the click sends
  // nothing.
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(InstantMessageWindowOnX, AReceivedTextShowsTheWindowAndTheTypingStatusClearsItself) {
  EXPECT_FALSE(isvisible(window->window()));
  window->placeTextInConversation("Viewer: hi\n", false);
  EXPECT_TRUE(isvisible(window->window()));
  window->placeTextInConversation("Host: @C1 %d\n", true);
  EXPECT_EQ(gettext(window->conversation()), "Viewer: hi\nHost: @C1 %d\n") << "shown as it came";
  window->instantMessageStatus(friendIsTypingText);
  // The clock stops exactly at the lifetime, where the status must still be shown. One unit more
  // clears it. The clearing happens in updateIMWin, so the test calls it after each advance.
  clock.advance(typingStatusLifetime);
  window->updateIMWin(true);
  EXPECT_EQ(gettext(window->statusLine()), friendIsTypingText);
  clock.advance(1);
  window->updateIMWin(true);
  EXPECT_EQ(gettext(window->statusLine()), "") << "cleared once more than 479 units passed";
}

}  // namespace
}  // namespace pendrel
