// varrow's Friends window under a private X server: what its buttons ask for, how it lists
// friends, and that names and texts from others show as plain text.

#include "tools/varrow/friends_window.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/xvfb_server.h"

namespace pendrel {
namespace {

class recordedFriendsActions final : public friendsActions {
 public:
  void loginChosen(serviceLogin login, bool createAccount) override {
    said.push_back((createAccount ? "create " : "login ") + login.name + "@" + login.host + ":" +
                   std::to_string(login.port) + " " + login.password);
  }
  void logoutChosen() override { said.push_back("logout"); }
  void addFriendChosen(const std::string& name) override { said.push_back("add " + name); }
  void requestControlChosen(const std::string& name) override { said.push_back("request " + name); }
  void invitationAnswered(const std::string& inviter, bool accept) override {
    said.push_back((accept ? "accept " : "decline ") + inviter);
  }
  std::vector<std::string> said;
};

class FriendsWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testsupport::xvfbServer;
    ASSERT_TRUE(server_->start());
    Fl::display(server_->display().c_str());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    serviceLogin defaults;
    defaults.host = "corvane.example";
    defaults.port = 13013;
    defaults.name = "ann";
    window_ = std::make_unique<friendsWindow>(actions_, defaults);
  }
  template <typename T>
  T* child(int index) { return static_cast<T*>(window_->child(index)); }
  // The children in the order the window makes them.
  Fl_Secret_Input* password() { return child<Fl_Secret_Input>(3); }
  void press(int index) { window_->child(index)->do_callback(); }
  Fl_Hold_Browser* list() { return child<Fl_Hold_Browser>(7); }

  static testsupport::xvfbServer* server_;
  recordedFriendsActions actions_;
  std::unique_ptr<friendsWindow> window_;
};

testsupport::xvfbServer* FriendsWindow::server_ = nullptr;

TEST_F(FriendsWindow, ButtonsAskForWhatTheySayAndThePasswordLeavesItsField) {
  password()->value("pw1");
  press(4);  // Log In
  EXPECT_STREQ("", password()->value());
  password()->value("pw2");
  press(5);  // Create Account
  ASSERT_EQ(2u, actions_.said.size());
  EXPECT_EQ("login ann@corvane.example:13013 pw1", actions_.said[0]);
  EXPECT_EQ("create ann@corvane.example:13013 pw2", actions_.said[1]);

  window_->setLoggedIn(true);
  window_->showFriends({{"bob", 0}, {"cy", 1}});
  actions_.said.clear();
  press(10);  // Request Control with nothing selected: asks for a selection
  EXPECT_TRUE(actions_.said.empty());
  list()->select(1);
  press(10);
  child<Fl_Input>(8)->value("dora");
  press(9);  // Add Friend
  window_->showInvitation("bob");
  press(12);  // Accept
  press(12);  // a second press has nothing to answer
  window_->showInvitation("cy");
  press(13);  // Decline
  press(6);   // Log Out
  EXPECT_EQ((std::vector<std::string>{"request cy", "add dora", "accept bob", "decline cy", "logout"}), actions_.said);
}

TEST_F(FriendsWindow, OnlineFriendsComeFirstAndTextsShowAsTheyAre) {
  window_->setLoggedIn(true);
  window_->showFriends({{"@bold", 0}, {"bob", 1}, {"cy", 0}, {"dee", 1}});
  ASSERT_EQ(4, list()->size());
  EXPECT_EQ(std::string("bob   (online)"), list()->text(1));
  EXPECT_EQ(std::string("dee   (online)"), list()->text(2));
  EXPECT_EQ(std::string("@bold   (offline)"), list()->text(3));
  list()->select(3);
  EXPECT_EQ("@bold", window_->selectedFriend());
  // A change keeps the selection on the same friend.
  window_->showFriends({{"@bold", 1}, {"bob", 1}, {"cy", 0}, {"dee", 1}});
  EXPECT_EQ("@bold", window_->selectedFriend());
  EXPECT_EQ("@@C1 red", plainLabel("@C1 red"));
  window_->setLoggedIn(false);
  EXPECT_EQ(0, list()->size());
}

}  // namespace
}  // namespace pendrel
