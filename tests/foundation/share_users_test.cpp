/*
 * Checks that a table of users survives being written to a preference store as numbered entries
 * and read back. Most cases fill a table or set entries by hand, save or load, then inspect both
 * the store and a freshly built second table, so that nothing left in the first can hide a lost
 * value. List operations and the text rules for names and passwords are checked without the store.
 * The store keeps an empty text as the number 0, and several expectations follow from that.
 */
#include "foundation/share_users.h"

#include <gtest/gtest.h>

#include <string>

namespace pendrel {
namespace {

class ShareUsersTest : public testing::Test {
 protected:
  // The result becomes a std::string before the local buffer goes out of scope, so callers may
  // keep it.
  std::string text(const char* name) {
    char buffer[prefTextSize];
    return prefs_.getPref(name, buffer);
  }
  // Passing an int32_t pointer picks the numeric read, where the char buffer in text() picks the
  // text read.
  int32_t number(const char* name) {
    int32_t value;
    return prefs_.getPref(name, &value);
  }
  // Declaration order matters: members are built top to bottom, and prefs_ takes the reporter and
  // the clock.
  collectingReporter report_;
  manualTickClock clock_;
  appPreferences prefs_{report_, clock_};
  shareUsersTable table_;
};

TEST_F(ShareUsersTest, SavedInThePreferenceLayoutAndLoadedBack) {
  // The position comes first, the administrator and disabled flags last; success returns the
  // position used.
  ASSERT_EQ(table_.insertUser(0, "alice", "secret", 1, 0), 0);
  ASSERT_EQ(table_.insertUser(1, "bob", "", 0, 1), 1);
  table_.saveToPrefs(prefs_);
  EXPECT_EQ(number("numberofusers"), 2);
  EXPECT_EQ(text("username0"), "alice");
  EXPECT_EQ(text("password0"), "secret");
  EXPECT_EQ(number("useradministrator0"), 1);
  EXPECT_EQ(number("userdisable0"), 0);
  EXPECT_EQ(text("username1"), "bob");
  EXPECT_EQ(text("password1"), "0");  // the store's form of "no password"
  EXPECT_EQ(number("useradministrator1"), 0);
  EXPECT_EQ(number("userdisable1"), 1);

  shareUsersTable loaded;
  loaded.loadFromPrefs(prefs_);
  ASSERT_EQ(loaded.numberOfUsers(), 2);
  EXPECT_STREQ(loaded.user(0).name, "alice");
  EXPECT_TRUE(hasPassword(loaded.user(0).password));
  EXPECT_EQ(loaded.user(0).administrator, 1);
  EXPECT_STREQ(loaded.user(1).name, "bob");
  // Bob's empty password comes back as "0", which must still count as none.
  EXPECT_FALSE(hasPassword(loaded.user(1).password));
  EXPECT_EQ(loaded.user(1).disabled, 1);
}

TEST_F(ShareUsersTest, CountIsClampedAndEntriesBeyondItIgnored) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(table_.insertUser(i, ("u" + std::to_string(i)).c_str(), "pw", 0, 0), i);
  table_.saveToPrefs(prefs_);
  // u1 and u2 move down to slots 0 and 1, and the second save writes a count of 2 without clearing
  // slot 2.
  ASSERT_TRUE(table_.removeUser(0));
  table_.saveToPrefs(prefs_);
  EXPECT_EQ(text("username2"), "u2");  // stale entry stays in the store
  shareUsersTable loaded;
  loaded.loadFromPrefs(prefs_);
  ASSERT_EQ(loaded.numberOfUsers(), 2);
  EXPECT_STREQ(loaded.user(0).name, "u1");
  EXPECT_STREQ(loaded.user(1).name, "u2");

  struct Case {
    const char* stored;
    int32_t count;
  };
  // A count beyond the users held finds the three name entries the store has (the stale
  // third one included), never users made of missing entries.
  for (const Case& c : {Case{"-3", 0}, Case{"250", 3}, Case{"abc", 0}, Case{"100", 3}, Case{"2147483648", 3},
                        Case{"1", 1}}) {
    SCOPED_TRACE(c.stored);
    // The count is set as text so that negative, non-numeric and too large values can be tried.
    prefs_.setPref("numberofusers", c.stored);
    // The same table is loaded again for each case, so a load must replace its users: "abc" has to
    // give 0 right after "250" gave 3.
    loaded.loadFromPrefs(prefs_);
    EXPECT_EQ(loaded.numberOfUsers(), c.count);
  }
}

TEST_F(ShareUsersTest, SlotsWithoutANameAreNoUsers) {
  prefs_.setPref("numberofusers", 5);
  prefs_.setPref("username0", "alice");
  prefs_.setPref("password0", "pw");
  prefs_.setPref("username1", "");  // stored as the number 0: reads back as a user "0"
  prefs_.setPref("password1", "pw1");
  prefs_.setPref("username3", "dave");
  prefs_.setPref("password3", "pw3");
  shareUsersTable loaded;
  loaded.loadFromPrefs(prefs_);
  // username1 reads back "0" (a user named "0"); slots 2 and 4 have no entries.
  ASSERT_EQ(loaded.numberOfUsers(), 3);
  EXPECT_STREQ(loaded.user(0).name, "alice");
  EXPECT_STREQ(loaded.user(1).name, "0");
  EXPECT_STREQ(loaded.user(2).name, "dave");
  // Dave moves from slot 3 to position 2, and his password must still be read from slot 3.
  EXPECT_STREQ(loaded.user(2).password, "pw3");
}

TEST_F(ShareUsersTest, UsersWithoutANameAreNeverSaved) {
  table_.insertUser(0, "", "pw", 0, 0);
  table_.insertUser(1, "alice", "pw", 0, 0);
  table_.saveToPrefs(prefs_);
  // Saving removes the nameless user from the table itself, so alice is at position 0 and is
  // written as username0.
  ASSERT_EQ(table_.numberOfUsers(), 1);
  EXPECT_EQ(text("username0"), "alice");
  EXPECT_EQ(number("numberofusers"), 1);
}

TEST_F(ShareUsersTest, EmptyLastUserIsDroppedOnSave) {
  table_.insertUser(0, "alice", "pw", 0, 0);
  table_.insertUser(1, "", "", 0, 0);
  table_.saveToPrefs(prefs_);
  EXPECT_EQ(table_.numberOfUsers(), 1);
  EXPECT_EQ(number("numberofusers"), 1);
  EXPECT_FALSE(prefs_.prefExists("username1"));
}

TEST_F(ShareUsersTest, InsertRemoveAndSwapKeepListOrder) {
  for (const char* name : {"a", "b", "c", "d", "e"}) table_.insertUser(table_.numberOfUsers(), name, "pw", 0, 0);
  // A new user goes right after the current one: with the third current, it becomes fourth.
  EXPECT_EQ(table_.insertUser(3, "new", "", 0, 0), 3);
  auto names = [&] {
    std::string all;
    for (int32_t i = 0; i < table_.numberOfUsers(); ++i) all += std::string(table_.user(i).name) + ",";
    return all;
  };
  EXPECT_EQ(names(), "a,b,c,new,d,e,");
  EXPECT_TRUE(table_.swapUsers(0, 1));
  // Six users occupy positions 0 to 5, so 6 is just past the end.
  EXPECT_FALSE(table_.swapUsers(0, 6));
  EXPECT_TRUE(table_.removeUser(5));
  // The first removal took "e" and left five users, so the same position is now out of range.
  EXPECT_FALSE(table_.removeUser(5));
  EXPECT_FALSE(table_.removeUser(-1));
  EXPECT_EQ(names(), "b,a,c,new,d,");
  EXPECT_EQ(table_.findUser("new"), 3);
  // A name is matched whole, not by its beginning.
  EXPECT_EQ(table_.findUser("ne"), -1);
  // With five users, position 7 would leave a gap in the list.
  EXPECT_EQ(table_.insertUser(7, "far", "", 0, 0), -1);
}

TEST_F(ShareUsersTest, HundredUsersAtMost) {
  // The repeated name "u" is accepted, so inserting does not require unique names.
  for (int i = 0; i < maxShareUsers; ++i) ASSERT_EQ(table_.insertUser(i, "u", "pw", 0, 0), i);
  EXPECT_EQ(table_.insertUser(0, "one-more", "pw", 0, 0), -1);
  EXPECT_EQ(table_.numberOfUsers(), maxShareUsers);
  ASSERT_TRUE(table_.removeUser(50));
  // The limit applies to the users held now, so one removal makes room for one insert.
  EXPECT_EQ(table_.insertUser(0, "one-more", "pw", 0, 0), 0);
}

TEST(ShareUserTexts, RulesForNamesPasswordsAndWhatTheStoreKeeps) {
  EXPECT_FALSE(hasPassword(""));
  EXPECT_FALSE(hasPassword("0"));
  EXPECT_TRUE(hasPassword("00"));
  EXPECT_TRUE(hasPassword("x"));

  EXPECT_TRUE(validUserName("alice"));
  EXPECT_FALSE(validUserName(""));
  EXPECT_FALSE(validUserName("alice smith"));
  // The limit lies between 99 and 100 characters.
  EXPECT_TRUE(validUserName(std::string(99, 'n').c_str()));
  EXPECT_FALSE(validUserName(std::string(100, 'n').c_str()));

  struct Case {
    const char* text;
    bool survives;
  };
  // Text that looks like a number loses its leading zeros in the store, so "0042" and "007" do not
  // survive while "42" does. The last two rows mark the length limit: 31 characters survive, 32 do
  // not.
  const Case cases[] = {{"secret", true}, {"", false},      {"0", true},          {"42", true},
                        {"0042", false},  {"007", false},   {"-5", true},         {"2147483648", true},
                        {"0123456789012345678901234567890", true},  // too big to be a number
                        {"abcdefghijabcdefghijabcdefghija", true},
                        {"abcdefghijabcdefghijabcdefghijab", false}};
  for (const Case& c : cases) EXPECT_EQ(prefTextSurvives(c.text), c.survives) << c.text;
}

}  // namespace
}  // namespace pendrel
