/*
 * Drives the sharing setup's user list model without a window: a scripted responder supplies the
 * dialog answers and records each prompt in ask.shown, and a manual clock replaces real time. A
 * typical test fills the user table, acts on the model, then checks the table, the prompts or the
 * preferences. Test and model share one table, so tests that insert starting rows directly call
 * showCurrentUser before relying on the model's password field. User positions count from zero
 * throughout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "foundation/reporting.h"
#include "foundation/share_users.h"
#include "platform/ticks.h"
#include "shell/share_setup_model.h"
#include "shell/toolkit/toolkit.h"

namespace pendrel {
namespace {

class ShareSetupModelTest : public ::testing::Test {
 protected:
  // Appends the users in order with both flags zero and a password derived from the name, so "a"
  // gets "pw-a". A failed ASSERT_GE leaves only this helper, skipping showCurrentUser, and the
  // calling test carries on.
  void addUsers(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      ASSERT_GE(users.insertUser(users.numberOfUsers(), name.c_str(), ("pw-" + name).c_str(), 0, 0), 0);
    }
    model.showCurrentUser();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> list;
    for (int32_t i = 0; i < users.numberOfUsers(); ++i) list.emplace_back(users.user(i).name);
    return list;
  }
  // Types text into the password field as a person would.
  void typePassword(const std::string& text) {
    for (char c : text) {
      // The first key goes in at position 0 and later ones after the characters already shown.
      // Typing over a stored password therefore replaces it: "newpass" typed over "pw-a" gives
      // "newpass", not a mixture.
      const int32_t caret = model.password().charsTypedInField() ? model.password().shown() : 0;
      model.password().key(c, caret, caret, nullptr);
    }
  }

  // Declaration order matters: prefs is built from report and clock, and model from users, prefs
  // and ask, so those must be constructed first and destroyed last.
  collectingReporter report;
  manualTickClock clock;
  appPreferences prefs{report, clock};
  shareUsersTable users;
  scriptedResponder ask;
  shareSetupModel model{users, prefs, ask};
};

TEST_F(ShareSetupModelTest, NewUserGoesRightAfterTheCurrentOne) {
  addUsers({"u1", "u2", "u3", "u4", "u5"});
  // selectUser returns the position that is current afterwards, which on a refusal is the old one.
  // Position 2 is "u3", so the new user must land at 3.
  EXPECT_EQ(model.selectUser(2), 2);
  ask.answerText("fresh");
  ASSERT_TRUE(model.newUser());
  EXPECT_EQ(names(), (std::vector<std::string>{"u1", "u2", "u3", "fresh", "u4", "u5"}));
  EXPECT_EQ(model.currentUser(), 3);
  EXPECT_TRUE(model.password().empty());
  EXPECT_EQ(ask.shown, (std::vector<std::string>{"Name of New User:"}));
}

TEST_F(ShareSetupModelTest, FirstUserOfAnEmptyTableAndNamesWithSpacesAskAgain) {
  // Answers are used up in order: the name with a space is refused with a message, and the same
  // newUser call asks again and takes "ok_name".
  ask.answerText("two words");
  ask.answerText("ok_name");
  ASSERT_TRUE(model.newUser());
  EXPECT_EQ(names(), (std::vector<std::string>{"ok_name"}));
  EXPECT_EQ(ask.shown, (std::vector<std::string>{"Name of New User:", "You can not include spaces in the username.",
                                                 "Name of New User:"}));
  // Cancel and an empty answer change nothing.
  typePassword("pw");
  // The password typed above is needed here: without it newUser would already return false for the
  // missing password, and the cancel would go untested.
  ask.answerText(std::nullopt);
  EXPECT_FALSE(model.newUser());
  ask.answerText("");
  EXPECT_FALSE(model.newUser());
  EXPECT_EQ(users.numberOfUsers(), 1);
}

TEST_F(ShareSetupModelTest, RefusalsLeaveTheTableAsItWas) {
  addUsers({"first"});
  ask.answerText("second");
  ASSERT_TRUE(model.newUser());
  // The new user has no password yet: neither another user nor a click elsewhere is allowed.
  EXPECT_FALSE(model.newUser());
  // The result 1 means the selection stayed on "second".
  EXPECT_EQ(model.selectUser(0), 1);
  EXPECT_EQ(model.shareRefusal("Studio"), "You must first supply a password for user \"second\" ?");
  EXPECT_EQ(ask.shown.back(), "You must first supply a password for user \"second\" ?");
  EXPECT_EQ(users.numberOfUsers(), 2);

  // "second" still has no password at this point, so this also fixes the order of the checks: a
  // missing computer name is reported first.
  EXPECT_EQ(model.shareRefusal(""), "Please give this computer a name before sharing.");
  typePassword("x");
  EXPECT_EQ(model.shareRefusal("Studio"), "");
  users.clear();
  EXPECT_EQ(model.shareRefusal("Studio"), "You must first create at least one user.");
}

TEST_F(ShareSetupModelTest, AHundredUsersIsTheLimitUntilOneIsDeleted) {
  // Filling the table directly avoids a name prompt and a typed password for every row.
  for (int i = 0; i < maxShareUsers; ++i) users.insertUser(i, ("u" + std::to_string(i)).c_str(), "pw", 0, 0);
  model.showCurrentUser();
  EXPECT_FALSE(model.newUser());
  EXPECT_EQ(ask.shown.back(), "You can only have 100 users.  You will have to delete a user first.");
  ask.answerYes();
  // One deletion brings the count to 99, leaving room for exactly one more user.
  ASSERT_TRUE(model.deleteUser(50));
  ask.answerText("newcomer");
  EXPECT_TRUE(model.newUser());
  EXPECT_EQ(users.numberOfUsers(), maxShareUsers);
}

TEST_F(ShareSetupModelTest, DeleteAsksAndSelectsTheEntryBefore) {
  addUsers({"a", "b", "c"});
  model.selectUser(1);
  ask.answerNo();
  EXPECT_FALSE(model.deleteUser(1));
  EXPECT_EQ(ask.shown.back(), "Are you sure you want to delete user \"b\" ?");
  ask.answerYes();
  EXPECT_TRUE(model.deleteUser(1));
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(model.currentUser(), 0);
  // Checking the field as well as the position shows that the neighbour's password was loaded, not
  // just its row selected.
  EXPECT_EQ(model.password().passwordText(), "pw-a");
  ask.answerYes();
  EXPECT_TRUE(model.deleteUser(0));  // the first: the new first entry is shown
  EXPECT_EQ(model.currentUser(), 0);
  EXPECT_EQ(model.password().passwordText(), "pw-c");
  ask.answerYes();
  EXPECT_TRUE(model.deleteUser(0));
  EXPECT_TRUE(model.password().empty());
  EXPECT_FALSE(model.deleteUser(-1));
}

TEST_F(ShareSetupModelTest, MovesSwapWholeUsersAndStopAtTheEnds) {
  addUsers({"a", "b", "c"});
  model.setAdministratorBox(true);  // a becomes an administrator
  EXPECT_FALSE(model.moveUp());
  EXPECT_EQ(ask.shown.back(), "Already at top of list.");
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(model.moveDown());
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(model.currentUser(), 1);
  // The flag and password have travelled with the name from position 0 to 1, and the selection has
  // followed them.
  EXPECT_EQ(users.user(1).administrator, 1);
  EXPECT_STREQ(users.user(1).password, "pw-a");
  EXPECT_TRUE(model.moveDown());
  EXPECT_FALSE(model.moveDown());
  EXPECT_EQ(ask.shown.back(), "Already at bottom of list.");
  // Every move is saved at once.
  char text[prefTextSize];
  // Preference keys end in the zero-based position. After two moves down "a" is at 2, and the test
  // made no save call of its own.
  EXPECT_STREQ(prefs.getPref("username2", text), "a");
  // The cast picks the integer overload of getPref over the text one; with a null pointer the
  // value is read from the return alone.
  EXPECT_EQ(prefs.getPref("useradministrator2", static_cast<int32_t*>(nullptr)), 1);
}

TEST_F(ShareSetupModelTest, SelectingStoresTheEditedPasswordAndFlags) {
  addUsers({"a", "b"});
  typePassword("newpass");
  model.setDisabledBox(true);
  // Leaving user 0 is what must carry the typed password and the ticked box into its row, checked
  // next.
  EXPECT_EQ(model.selectUser(1), 1);
  EXPECT_STREQ(users.user(0).password, "newpass");
  EXPECT_EQ(users.user(0).disabled, 1);
  // A stored password shows a fixed number of bullets: the count is the same for "pw-b" here and
  // for "typed" in the saving test, so it does not reveal the length.
  EXPECT_EQ(model.password().shown(), filledBulletCount);
  EXPECT_FALSE(model.disabledBox());
  EXPECT_EQ(model.selectUser(-1), 1);  // outside the entries: the last one clicked
}

TEST_F(ShareSetupModelTest, AStoredZeroPasswordMustBeReplacedBeforeLeavingTheUser) {
  users.insertUser(0, "zero", "0", 0, 0);
  users.insertUser(1, "other", "pw", 0, 0);
  model.showCurrentUser();
  EXPECT_TRUE(model.password().empty());
  // A stored "0" counts as no password, so the selection stays at 0 although the row's password
  // text is not empty.
  EXPECT_EQ(model.selectUser(1), 0);
  EXPECT_EQ(ask.shown.back(), "You must first supply a password for user \"zero\" ?");
}

TEST_F(ShareSetupModelTest, SavingWritesEveryUserAndDropsAnUnnamedLastOne) {
  addUsers({"a", "b"});
  typePassword("typed");
  model.setAdministratorBox(true);
  users.insertUser(2, "", "", 0, 0);
  // No other user was selected after the edits, so saving itself has to include the pending
  // password and box of user 0. The unnamed third row is left out, giving a count of 2.
  model.saveUsersAndPasswordsToPrefs();
  char text[prefTextSize];
  EXPECT_EQ(prefs.getPref("numberofusers", static_cast<int32_t*>(nullptr)), 2);
  EXPECT_STREQ(prefs.getPref("username0", text), "a");
  EXPECT_STREQ(prefs.getPref("password0", text), "typed");
  EXPECT_EQ(prefs.getPref("useradministrator0", static_cast<int32_t*>(nullptr)), 1);
  EXPECT_STREQ(prefs.getPref("password1", text), "pw-b");
  EXPECT_EQ(prefs.getPref("userdisable1", static_cast<int32_t*>(nullptr)), 0);

  // And loading gives the same table back.
  shareUsersTable loaded;
  scriptedResponder quiet;
  // This model has its own table and shares only prefs with the first, so whatever it shows must
  // have come through the preferences.
  shareSetupModel again(loaded, prefs, quiet);
  again.loadFromPrefs();
  EXPECT_EQ(loaded.numberOfUsers(), 2);
  EXPECT_STREQ(loaded.user(0).password, "typed");
  EXPECT_EQ(again.password().shown(), filledBulletCount);
  EXPECT_TRUE(again.administratorBox());
}

}  // namespace
}  // namespace pendrel
