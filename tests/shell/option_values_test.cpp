/*
 * Checks how sets of five yes-or-no options move between the preferences store and the value
 * arrays handed to the option windows. Each test starts with an empty store in memory and compares
 * both sides, the returned values and the stored entries, where a flag is kept as 0 or 1.
 */
#include <gtest/gtest.h>

#include "foundation/preferences.h"
#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "shell/option_values.h"

namespace pendrel {
namespace {

TEST(ConnectionOptions, FirstFillOfAnEmptyStoreUsesAndWritesTheDefaults) {
  collectingReporter report;
  manualTickClock clock;
  appPreferences prefs(report, clock);
  connectionOptionsModel model;
  const optionValues<5> values = model.setAllOptionsFromPrefs(prefs);
  EXPECT_EQ(values, (optionValues<5>{true, true, true, true, false}));
  for (const optionKey& key : connectionOptionKeys) {
    ASSERT_TRUE(prefs.prefExists(key.key)) << key.key;
    EXPECT_EQ(prefs.getPref(key.key, static_cast<int32_t*>(nullptr)), key.defaultValue ? 1 : 0) << key.key;
  }
  // Later fills read the store and write nothing back.
  prefs.removePref("pausedisplay");
  // Stands for the fourth value, which therefore turns false below. The removed entry is the fifth
  // and reads as its default, false, without being written again.
  prefs.setPref("useencryptionin", 0);
  EXPECT_EQ(model.setAllOptionsFromPrefs(prefs), (optionValues<5>{true, true, true, false, false}));
  EXPECT_FALSE(prefs.prefExists("pausedisplay"));
}

// A protection click is remembered until the next OK, which uses it up whether or not a message
// results. Changed values alone, as in the first OK, give no message.
TEST(ConnectionOptions, NextConnectionMessageOnlyForAChangedProtectionWhileConnected) {
  collectingReporter report;
  manualTickClock clock;
  appPreferences prefs(report, clock);
  connectionOptionsModel model;
  const optionValues<5> values{false, true, true, true, true};
  EXPECT_EQ(model.okClicked(prefs, values, true), "");
  model.protectionClicked();
  EXPECT_EQ(model.okClicked(prefs, values, false), "");  // not connected; the click is forgotten
  EXPECT_EQ(model.okClicked(prefs, values, true), "");
  model.protectionClicked();
  EXPECT_EQ(model.okClicked(prefs, values, true), nextConnectionText);
  EXPECT_EQ(prefs.getPref("verifypacketsout", static_cast<int32_t*>(nullptr)), 0);
  EXPECT_EQ(prefs.getPref("pausedisplay", static_cast<int32_t*>(nullptr)), 1);
}

TEST(ShareOptions, DefaultsWhenAbsentAndStoredValuesOtherwise) {
  collectingReporter report;
  manualTickClock clock;
  appPreferences prefs(report, clock);
  EXPECT_EQ(readOptions(prefs, shareOptionKeys), (optionValues<5>{false, false, true, true, true}));
  prefs.setPref("autoshare", 1);
  prefs.setPref("autodetectlan", 0);
  EXPECT_EQ(readOptions(prefs, shareOptionKeys), (optionValues<5>{true, false, false, true, true}));
  // The values go in the order of the keys: the second one, true, ends up as "autodetectwan" 1.
  storeOptions(prefs, shareOptionKeys, optionValues<5>{false, true, false, false, false});
  EXPECT_EQ(prefs.getPref("autodetectwan", static_cast<int32_t*>(nullptr)), 1);
  EXPECT_EQ(prefs.getPref("localhasmousepriority", static_cast<int32_t*>(nullptr)), 0);
}

}  // namespace
}  // namespace pendrel
