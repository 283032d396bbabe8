/*
 * Checks a store of named text and number settings that is kept on disk as enciphered records of
 * fixed size. The fixture gives a test its own temporary folders, a reporter that collects
 * messages and a clock moved by hand, so loads, saves and the autosave run without a user or any
 * waiting. A change makes the store dirty, a successful save writes the records in name order and
 * clears that, and a failed save leaves it set. Expected files come from a record builder in this
 * file, so a mistake shared by saving and loading cannot hide. The folders must be set before a
 * load or save.
 */
#include "foundation/preferences.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "security/des.h"

namespace pendrel {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, so a comparison with expected bytes fails
// instead of stopping the test. The stream buffer iterators skip no white space, which matters as
// the contents are binary.
bytes readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An existing file is replaced. The stream is flushed and closed on return, so the caller can load
// the file right away.
void writeBytes(const fs::path& file, const bytes& contents) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
}

// One record as the file holds it, built independently of the store.
bytes record(const std::string& name, const std::string& value) {
  // The layout is 32 bytes of name, a '-' at 32, 32 bytes of value from 33 and a line feed at 65,
  // 66 bytes in all. At most 31 bytes of each text are copied, so both fields end in at least one
  // zero before enciphering.
  bytes out(prefRecordBytes, 0);
  std::memcpy(out.data(), name.data(), std::min<size_t>(name.size(), 31));
  std::memcpy(out.data() + 33, value.data(), std::min<size_t>(value.size(), 31));
  // DES works on blocks of eight bytes, and 32 is four whole blocks, so each field is enciphered
  // in place without growing.
  EXPECT_TRUE(crypt_encode(out.data(), 32, cryptMethodDES, preferencesCipherKey()));
  EXPECT_TRUE(crypt_encode(out.data() + 33, 32, cryptMethodDES, preferencesCipherKey()));
  // The separators lie outside both enciphered fields and stay readable in the file.
  out[32] = '-';
  out[65] = '\n';
  return out;
}

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The std::string is made before buffer goes out of scope, so a returned pointer into buffer does
// not outlive it.
std::string textOf(const appPreferences& prefs, const char* name) {
  char buffer[prefTextSize];
  return prefs.getPref(name, buffer);
}

int32_t numberOf(const appPreferences& prefs, const char* name) {
  int32_t number;
  return prefs.getPref(name, &number);
}

class PreferencesTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/pendrel-prefs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top_ = pattern;
    fs::create_directory(prefsFolder());
    fs::create_directory(appFolder());
    prefs_.setFolders(prefsFolder(), appFolder());
  }
  void TearDown() override {
    fs::permissions(top_, fs::perms::owner_all);
    fs::remove_all(top_);
  }
  fs::path prefsFolder() const { return top_ / "config"; }
  fs::path appFolder() const { return top_ / "app"; }
  fs::path prefsFile() const { return prefsFolder() / preferencesFileName; }

  // A fresh store over the same folders, as the next launch would see them.
  void reload(appPreferences& other) {
    other.setFolders(prefsFolder(), appFolder());
    // A failed ASSERT leaves only this helper; the calling test goes on with whatever was loaded.
    ASSERT_TRUE(other.loadPrefsFromFile(preferencesFileName));
  }

  fs::path top_;
  collectingReporter report_;
  manualTickClock clock_;
  // Members are built in the order they are declared, so the reporter and the clock must stay
  // above the store that is constructed with them.
  appPreferences prefs_{report_, clock_};
};

TEST(PreferencesKey, IsEightCharactersAndEnciphersAsTheDefaultBuildDoes) {
  ASSERT_EQ(std::strlen(preferencesCipherKey()), 8u);
  // The expected bytes hold for one key only. The length check above applies to any key, so it
  // runs before the skip.
  if (std::string(preferencesCipherKey()) != "QOWLTRIX") GTEST_SKIP() << "built with another key";
  // "numberofusers" and "2", zero-filled and enciphered by an independent DES implementation.
  const bytes expected = {
      0x0a, 0x75, 0xb7, 0x70, 0x24, 0x1e, 0x0a, 0x2b, 0xa2, 0x4f, 0x9e, 0x5f, 0x3f, 0xbc, 0xab, 0xb5,
      0x6e, 0x32, 0x1d, 0x61, 0xaf, 0xd4, 0x95, 0x51, 0x6e, 0x32, 0x1d, 0x61, 0xaf, 0xd4, 0x95, 0x51,
      0x2d,
      0x25, 0xb2, 0xed, 0x4c, 0xda, 0x5d, 0x68, 0xc1, 0x6e, 0x32, 0x1d, 0x61, 0xaf, 0xd4, 0x95, 0x51,
      0x6e, 0x32, 0x1d, 0x61, 0xaf, 0xd4, 0x95, 0x51, 0x6e, 0x32, 0x1d, 0x61, 0xaf, 0xd4, 0x95, 0x51,
      0x0a};
  EXPECT_EQ(record("numberofusers", "2"), expected);
}

TEST_F(PreferencesTest, TextIsClassifiedWhenStored) {
  struct Case {
    const char* stored;
    const char* asText;
    int32_t asNumber;
  };
  // Digits alone that fit in 32 bits become a number and lose their leading zeros. Other text
  // keeps its spelling and, read as a number, gives its leading sign and digits: "12ab" is 12,
  // while " 7" is 0 because of the space. Values out of range are held at INT32_MAX or INT32_MIN.
  const Case cases[] = {
      {"", "0", 0},                          // the empty text is the number 0
      {"00123", "123", 123},
      {"2147483647", "2147483647", INT32_MAX},
      {"2147483648", "2147483648", INT32_MAX},  // too big for a number: stays text
      {"99999999999", "99999999999", INT32_MAX},
      {"-5", "-5", -5},                      // a sign keeps it text, but it still reads as -5
      {"-2147483649", "-2147483649", INT32_MIN},
      {"abc", "abc", 0},
      {"12ab", "12ab", 12},
      {" 7", " 7", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The same key is used for all the rows, so an entry also has to change between number and
    // text as it is overwritten.
    prefs_.setPref("key", c.stored);
    EXPECT_EQ(textOf(prefs_, "key"), c.asText);
    // None of the rows expects 12345, so a getPref() that only returned the value and did not
    // store it would be caught.
    int32_t number = 12345;
    EXPECT_EQ(prefs_.getPref("key", &number), c.asNumber);
    EXPECT_EQ(number, c.asNumber);
  }
}

TEST_F(PreferencesTest, NumbersStoredAndMissingEntries) {
  prefs_.setPref("fresh-negative", -5);  // a new entry is made from its text, so it is text "-5"
  EXPECT_EQ(numberOf(prefs_, "fresh-negative"), -5);
  EXPECT_EQ(textOf(prefs_, "fresh-negative"), "-5");
  prefs_.setPref("port", 7000);
  EXPECT_EQ(textOf(prefs_, "port"), "7000");
  EXPECT_FALSE(prefs_.prefExists("missing"));
  EXPECT_EQ(textOf(prefs_, "missing"), "");
  // The 9 must be overwritten with 0: a missing entry still sets the output.
  int32_t number = 9;
  EXPECT_EQ(prefs_.getPref("missing", &number), 0);
  EXPECT_EQ(number, 0);

  prefs_.setPref("long", "abcdefghij");
  // The size given includes the NUL: 5 leaves room for "abcd", 3 cuts the number 7000 to "70", and
  // 1 leaves only the terminator.
  char small[5];
  EXPECT_STREQ(prefs_.getPref("long", small, sizeof small), "abcd");
  EXPECT_STREQ(prefs_.getPref("port", small, 3), "70");
  char one[1] = {'x'};
  EXPECT_STREQ(prefs_.getPref("long", one, 1), "");
}

TEST_F(PreferencesTest, NameLongerThanItsBufferIsKeptByItsFirstBytes) {
  const std::string longName(300, 'n');
  // Names are cut to fit prefTextSize with their NUL. Lookups have to cut in the same way as
  // writes, or each setPref() with the long name would miss the entry and add another.
  const std::string kept = longName.substr(0, prefTextSize - 1);
  prefs_.setPref(longName.c_str(), "first");
  prefs_.setPref(longName.c_str(), "second");
  prefs_.setPref(longName.c_str(), 9);
  EXPECT_TRUE(prefs_.prefExists(longName.c_str()));
  EXPECT_EQ(numberOf(prefs_, longName.c_str()), 9);
  EXPECT_EQ(numberOf(prefs_, kept.c_str()), 9);  // the same entry
  int entries = 0;
  prefs_.forEachPref([&](const prefEntry&) { ++entries; });
  EXPECT_EQ(entries, 1);
  EXPECT_TRUE(prefs_.removePref(longName.c_str()));
  EXPECT_FALSE(prefs_.prefExists(kept.c_str()));
}

TEST_F(PreferencesTest, DirtyOnlyWhenSomethingChanged) {
  struct Step {
    const char* what;
    void (*apply)(appPreferences&);
    bool dirty;
  };
  // The order matters, as each step works on what the earlier ones left. "5" is classified as a
  // number before it is compared, so storing it over the number 5 changes nothing, and "remove
  // missing" relies on the step before having taken b away.
  const Step steps[] = {
      {"create from number", [](appPreferences& p) { p.setPref("a", 5); }, true},
      {"same number as text", [](appPreferences& p) { p.setPref("a", "5"); }, false},
      {"same number", [](appPreferences& p) { p.setPref("a", 5); }, false},
      {"other number", [](appPreferences& p) { p.setPref("a", "6"); }, true},
      {"number to text", [](appPreferences& p) { p.setPref("a", "x"); }, true},
      {"same text", [](appPreferences& p) { p.setPref("a", "x"); }, false},
      {"other text", [](appPreferences& p) { p.setPref("a", "y"); }, true},
      {"text to number", [](appPreferences& p) { p.setPref("a", 0); }, true},
      {"create from text", [](appPreferences& p) { p.setPref("b", "0"); }, true},
      {"remove", [](appPreferences& p) { EXPECT_TRUE(p.removePref("b")); }, true},
      {"remove missing", [](appPreferences& p) { EXPECT_FALSE(p.removePref("b")); }, false},
      {"read", [](appPreferences& p) { numberOf(p, "a"); }, false},
  };
  EXPECT_FALSE(prefs_.isDirty());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.apply(prefs_);
    EXPECT_EQ(prefs_.isDirty(), step.dirty);
    // Saving after every step, even a clean one, makes the next step start from a clean store, so
    // the flag it finds is of its own making.
    ASSERT_TRUE(prefs_.savePrefsToFile(preferencesFileName));
    EXPECT_FALSE(prefs_.isDirty());
  }
  EXPECT_TRUE(report_.modals.empty());
}

TEST_F(PreferencesTest, FileIsWrittenByteExactInNameOrder) {
  prefs_.setPref("b", "text value");
  prefs_.setPref("a", 7);
  prefs_.setPref("B", "-1");
  ASSERT_TRUE(prefs_.savePrefsToFile(preferencesFileName));
  // Names sort by byte value, so "B" (66) comes before "a" (97) whatever the order of the calls.
  EXPECT_EQ(readBytes(prefsFile()), concat({record("B", "-1"), record("a", "7"), record("b", "text value")}));
  // No access for group or others, octal 600.
  EXPECT_EQ(fs::status(prefsFile()).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(prefsFolder()), fs::directory_iterator()), 1);

  const bytes first = readBytes(prefsFile());
  ASSERT_TRUE(prefs_.savePrefsToFile(preferencesFileName));
  EXPECT_EQ(readBytes(prefsFile()), first);
}

TEST_F(PreferencesTest, SaveAndLoadKeepThirtyOneCharacters) {
  // Ten digits, 26 small letters and four capitals. A record field keeps 31 of the 40 characters,
  // the digits and the letters up to "u".
  const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  prefs_.setPref(forty.c_str(), forty.c_str());
  prefs_.setPref("zero-padded", "00123");
  prefs_.setPref("empty", "");
  prefs_.setPref("window-x", -40);
  prefs_.setPref("window-x", -41);  // now a number entry, written as "-41"
  ASSERT_TRUE(prefs_.savePrefsToFile(preferencesFileName));

  appPreferences loaded(report_, clock_);
  reload(loaded);
  const std::string cut = forty.substr(0, 31);
  EXPECT_EQ(textOf(loaded, cut.c_str()), cut);
  // In memory a name may be longer than 31 characters, so a lookup with the full name is not cut
  // to what the file could hold and finds nothing after a reload.
  EXPECT_FALSE(loaded.prefExists(forty.c_str()));
  EXPECT_EQ(textOf(loaded, "zero-padded"), "123");
  EXPECT_EQ(textOf(loaded, "empty"), "0");
  EXPECT_EQ(numberOf(loaded, "window-x"), -41);
  EXPECT_TRUE(report_.modals.empty());

  ASSERT_TRUE(loaded.savePrefsToFile(preferencesFileName));
  ASSERT_TRUE(prefs_.savePrefsToFile(preferencesFileName));
  // This is the file as prefs_ writes it, with the 40-character texts still in memory. The loaded
  // store knows only 31 characters of each and must give the same bytes, because the cut is made
  // when writing.
  const bytes again = readBytes(prefsFile());
  ASSERT_TRUE(loaded.savePrefsToFile(preferencesFileName));
  EXPECT_EQ(readBytes(prefsFile()), again);
}

// A file that is not what a save writes (cut short, a byte missing or changed, foreign
// bytes) loads what it can, is reported once with the reason and the name of a copy kept
// beside it, and that copy survives the next save; whole files are loaded without a word.
TEST_F(PreferencesTest, DamagedFilesAreKeptAsideAndReported) {
  const bytes one = record("first", "1");
  const bytes two = record("second", "two");
  const bytes three = record("third", "3");
  bytes noFinalLineFeed = concat({one, two});
  noFinalLineFeed.pop_back();
  bytes wrongSeparators = concat({one, two});
  // Only the separators of the first record change. Its enciphered fields are whole, so both names
  // are still expected, but the damage has to be noticed.
  wrongSeparators[32] = 'x';
  wrongSeparators[65] = 'y';
  bytes byteRemoved = concat({one, two, three});
  // Byte 80 is at 14 in the second record, inside its name, and everything after it moves down by
  // one. The length becomes 3 * 66 - 1 = 197, no multiple of 66.
  byteRemoved.erase(byteRemoved.begin() + 80);
  std::mt19937 random(7);
  // Twenty whole records in length, so the length check passes and the damage has to be found in
  // the contents. The fixed seed gives the same bytes on every run.
  bytes garbage(prefRecordBytes * 20);
  for (uint8_t& byte : garbage) byte = static_cast<uint8_t>(random());
  struct Case {
    const char* name;
    bytes contents;
    std::vector<std::string> names;  // empty with damaged: not compared
    const char* damage;              // nullptr: whole
  };
  // A last record without its line feed is still loaded, but one cut at 10 or 50 bytes is dropped,
  // even though at 50 its name is complete.
  const Case cases[] = {
      {"empty file", {}, {}, nullptr},
      {"whole records", concat({one, two}), {"first", "second"}, nullptr},
      {"last line feed missing", noFinalLineFeed, {"first", "second"}, "its length is not a whole number of records"},
      {"separators wrong", wrongSeparators, {"first", "second"}, "record 1 does not decode"},
      {"cut inside a name", concat({one, bytes(two.begin(), two.begin() + 10)}), {"first"},
       "its length is not a whole number of records"},
      {"cut inside a value", concat({one, bytes(two.begin(), two.begin() + 50)}), {"first"},
       "its length is not a whole number of records"},
      {"one byte removed mid-file", byteRemoved, {}, "its length is not a whole number of records"},
      {"random bytes", garbage, {}, "record 1 does not decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptying the folder keeps the copies set aside by earlier cases out of this one.
    fs::remove_all(prefsFolder());
    fs::create_directories(prefsFolder());
    writeBytes(prefsFile(), c.contents);
    collectingReporter report;
    appPreferences loaded(report, clock_);
    loaded.setFolders(prefsFolder(), appFolder());
    // Damage does not make the load fail; the result is true and the report tells the rest.
    EXPECT_TRUE(loaded.loadPrefsFromFile(preferencesFileName));
    std::vector<std::string> names;
    loaded.forEachPref([&](const prefEntry& entry) {
      names.push_back(entry.name);
      EXPECT_LE(std::strlen(entry.name), 31u);
    });
    if (!c.names.empty() || !c.damage) EXPECT_EQ(names, c.names);
    if (!c.damage) {
      EXPECT_TRUE(report.modals.empty());
      EXPECT_TRUE(loaded.damagedCopy().empty());
      continue;
    }
    ASSERT_EQ(report.modals.size(), 1u);
    const std::string& text = report.modals[0];
    // rfind() with position 0 can match only at the start, so this tests for a prefix. The name of
    // the copy follows later in the message and is looked for separately.
    EXPECT_EQ(text.rfind("The preferences file \"" + prefsFile().string() + "\" is damaged: " + c.damage + ".", 0), 0u)
        << text;
    const fs::path copy = loaded.damagedCopy();
    EXPECT_EQ(copy.filename().string().rfind("PendrelPrefs.txt.damaged-", 0), 0u) << copy;
    EXPECT_NE(text.find(copy.string()), std::string::npos) << text;
    EXPECT_EQ(readBytes(copy), c.contents);
    loaded.setPref("after", 1);
    ASSERT_TRUE(loaded.savePrefsToFile(preferencesFileName));
    EXPECT_EQ(readBytes(copy), c.contents);
    EXPECT_NE(readBytes(prefsFile()), c.contents);
  }
}

TEST_F(PreferencesTest, ReadErrorEndsTheLoop) {
  fs::create_directory(prefsFile());  // exists, opens, but every read fails
  // A loop waiting for the end of the file would not finish here, since a failed read never gets
  // there. The load has to stop at the first error, report it once and still count as done.
  EXPECT_TRUE(prefs_.loadPrefsFromFile(preferencesFileName));
  EXPECT_EQ(report_.modals, std::vector<std::string>{"Error reading name from prefs."});
}

TEST_F(PreferencesTest, MissingFileWarnsAndLeavesTheStoreEmpty) {
  // A missing file gives false, whereas a damaged or unreadable one still gives true.
  EXPECT_FALSE(prefs_.loadPrefsFromFile(preferencesFileName));
  ASSERT_EQ(report_.modals.size(), 1u);
  EXPECT_EQ(report_.modals[0],
            "Warning - No preferences file found - \"PendrelPrefs.txt\".  One will be created for you when you quit "
            "Pendrel.  If you already have a prefs file you'd like to use place it in your preferences Folder "
            "located at: \"" + prefsFolder().string() + "\" replacing this new one.");
  EXPECT_EQ(textOf(prefs_, "anything"), "");
}

TEST_F(PreferencesTest, FileBesideTheApplicationIsCopiedToThePreferencesFolder) {
  const bytes old = concat({record("computernameb", "desk"), record("defaultport", "7001")});
  writeBytes(appFolder() / preferencesFileName, old);
  EXPECT_TRUE(prefs_.loadPrefsFromFile(preferencesFileName));
  EXPECT_EQ(textOf(prefs_, "computernameb"), "desk");
  // The file is copied byte for byte, not written anew from the loaded entries.
  EXPECT_EQ(readBytes(prefsFile()), old);
  EXPECT_EQ(readBytes(appFolder() / preferencesFileName), old);  // left where it was
  ASSERT_EQ(report_.modals.size(), 1u);
  EXPECT_EQ(report_.modals[0],
            "Note - The preferences file for Pendrel is now saved in your Preferences Folder located at \"" +
                prefsFolder().string() +
                "\".  Your prefences file has just been copied there.  You can now delete the old prefs file located "
                "in same directory as Pendrel.");
}

TEST_F(PreferencesTest, PreferencesFolderWinsOverTheApplicationFolder) {
  writeBytes(prefsFile(), record("where", "config"));
  writeBytes(appFolder() / preferencesFileName, record("where", "app"));
  EXPECT_TRUE(prefs_.loadPrefsFromFile(preferencesFileName));
  EXPECT_EQ(textOf(prefs_, "where"), "config");
  // The note about copying belongs to a load that fell back to the application folder, so this one
  // is silent.
  EXPECT_TRUE(report_.modals.empty());
}

TEST_F(PreferencesTest, NoPreferencesFolderIsReported) {
  prefs_.setFolders("", "");
  prefs_.setPref("a", 1);
  EXPECT_FALSE(prefs_.loadPrefsFromFile(preferencesFileName));
  EXPECT_FALSE(prefs_.savePrefsToFile(preferencesFileName));
  EXPECT_FALSE(prefs_.savePrefsToFile(preferencesFileName));
  // Loading asks; saving never waits for anyone and says it once until a save succeeds.
  EXPECT_EQ(report_.modals, std::vector<std::string>{"Error finding preferences folder."});
  EXPECT_EQ(report_.conditions, std::vector<std::string>{"Error finding preferences folder."});
  // The failed saves leave the change pending, so a later save can still write it.
  EXPECT_TRUE(prefs_.isDirty());
}

TEST_F(PreferencesTest, FailedSaveKeepsTheOldFileAndStaysDirty) {
  prefs_.setPref("a", 1);
  ASSERT_TRUE(prefs_.savePrefsToFile(preferencesFileName));
  bytes old = readBytes(prefsFile());
  int32_t value = 2;
  // The file now holds 1 and the store 2, so a failed save that touched the file would show when
  // its bytes are compared with old.
  prefs_.setPref("a", value);
  struct Case {
    const char* name;
    void (*breakIt)(const fs::path& folder);
  };
  const Case cases[] = {
      {"folder not writable", [](const fs::path& f) { fs::permissions(f, fs::perms::owner_read | fs::perms::owner_exec); }},
      {"folder gone", [](const fs::path& f) { fs::rename(f, f.string() + ".moved"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (geteuid() == 0 && std::string(c.name) == "folder not writable") continue;  // root writes anyway
    report_.conditions.clear();
    c.breakIt(prefsFolder());
    EXPECT_FALSE(prefs_.savePrefsToFile(preferencesFileName));
    EXPECT_FALSE(prefs_.savePrefsToFile(preferencesFileName));  // the autosave trying again
    // The flag has to survive both attempts, or the autosave would stop trying and the change
    // would be lost.
    EXPECT_TRUE(prefs_.isDirty());
    EXPECT_TRUE(report_.modals.empty());
    ASSERT_EQ(report_.conditions.size(), 1u);
    EXPECT_EQ(report_.conditions[0].rfind("Error writing prefs file: ", 0), 0u) << report_.conditions[0];
    // The folder has to be back under its own name before its permissions can be set and the old
    // file read.
    if (fs::exists(prefsFolder().string() + ".moved")) fs::rename(prefsFolder().string() + ".moved", prefsFolder());
    fs::permissions(prefsFolder(), fs::perms::owner_all);
    EXPECT_EQ(readBytes(prefsFile()), old);
    // Once a save works again, the next failure is reported again.
    ASSERT_TRUE(prefs_.savePrefsToFile(preferencesFileName));
    // This sets up the next case as the first one was: old matches the file, and a newer value
    // waits in the store.
    old = readBytes(prefsFile());
    prefs_.setPref("a", ++value);
    // A count of one means that the failed attempts left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(prefsFolder()), fs::directory_iterator()), 1);
  }
}

// A preference file kept with the user's dotfiles and linked into the folder: every save
// goes to the link's target, the link stays, and the temporary file is made beside the target.
TEST_F(PreferencesTest, ASymbolicLinkStaysALinkAndItsTargetReceivesTheSettings) {
  const fs::path dotfiles = top_ / "dotfiles";
  fs::create_directories(dotfiles / "pendrel");
  const struct {
    const char* name;
    fs::path target;
    fs::path linkText;  // what the link holds
  } cases[] = {
      {"absolute link", dotfiles / "pendrel" / "prefs-a", dotfiles / "pendrel" / "prefs-a"},
      {"relative link", dotfiles / "pendrel" / "prefs-b", fs::path("../dotfiles/pendrel/prefs-b")},
      {"dangling link", dotfiles / "pendrel" / "prefs-new", dotfiles / "pendrel" / "prefs-new"},
  };
  int value = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This removes the link itself and not the file it points at, so the targets of earlier cases
    // stay for the count at the end.
    fs::remove(prefsFile());
    // The first two cases save a plain file and move it to the target. The third leaves the target
    // absent, so the save has to create it through the link.
    if (std::string(c.name) != "dangling link") {
      prefs_.setPref("a", ++value);
      ASSERT_TRUE(prefs_.savePrefsToFile(preferencesFileName));
      fs::rename(prefsFile(), c.target);
    }
    // A relative link is resolved from the folder that holds it, here config, and not from the
    // current directory: config/../dotfiles/pendrel/prefs-b.
    fs::create_symlink(c.linkText, prefsFile());
    prefs_.setPref("a", ++value);
    ASSERT_TRUE(prefs_.savePrefsToFile(preferencesFileName)) << (report_.modals.empty() ? "" : report_.modals[0]);
    EXPECT_TRUE(fs::is_symlink(prefsFile()));
    EXPECT_EQ(fs::read_symlink(prefsFile()), c.linkText);
    EXPECT_EQ((fs::status(c.target).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    appPreferences loaded(report_, clock_);
    loaded.setFolders(prefsFolder(), appFolder());
    ASSERT_TRUE(loaded.loadPrefsFromFile(preferencesFileName));
    // The value is 2 after the first case, 4 after the second and 5 after the dangling one. A
    // target still holding what was moved there would give 1 or 3.
    EXPECT_EQ(numberOf(loaded, "a"), value);
    // Nothing is left behind: the link in the folder, the file beside its target.
    EXPECT_EQ(std::distance(fs::directory_iterator(prefsFolder()), fs::directory_iterator()), 1);
  }
  // One target for each case and nothing else, so no temporary file stayed beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles / "pendrel"), fs::directory_iterator()), 3);
}

TEST_F(PreferencesTest, LinksThatGoRoundAreReportedAndNothingIsWritten) {
  // A link can be made before its target exists, which is how the two can point at each other.
  fs::create_symlink(prefsFolder() / "loop-b", prefsFile());
  fs::create_symlink(prefsFile(), prefsFolder() / "loop-b");
  prefs_.setPref("a", 1);
  EXPECT_FALSE(prefs_.savePrefsToFile(preferencesFileName));
  ASSERT_EQ(report_.conditions.size(), 1u);  // a failed save never waits for anyone
  EXPECT_EQ(report_.conditions[0], "Error writing prefs file: too many levels of symbolic links.");
  EXPECT_TRUE(prefs_.isDirty());
  // The save must not break the ring by putting a plain file in place of the link.
  EXPECT_TRUE(fs::is_symlink(prefsFile()));
}

TEST_F(PreferencesTest, AutosaveOnceAMinuteWhenDirtyWithStoreBackHooks) {
  std::vector<std::string> calls;
  // The hooks run inside the autosave, before the file is written, so what they set goes into the
  // same save. That is why the reloaded store below has mainwinx and the flag is clear although
  // they changed entries.
  prefs_.onStoreWindowPositions([&](appPreferences& p) {
    calls.push_back("windows");
    p.setPref("mainwinx", 10);
  });
  prefs_.onStoreUsers([&](appPreferences& p) {
    calls.push_back("users");
    p.setPref("numberofusers", 0);
  });

  prefs_.setPref("a", 1);
  clock_.advance(prefAutosaveTicks);
  prefs_.updatePreferencesFile();  // exactly 60 s: not yet
  EXPECT_FALSE(fs::exists(prefsFile()));
  // The interval has to be exceeded, not just reached, so one more tick is enough.
  clock_.advance(1);
  prefs_.updatePreferencesFile();
  EXPECT_EQ(calls, (std::vector<std::string>{"windows", "users"}));
  EXPECT_FALSE(prefs_.isDirty());
  appPreferences loaded(report_, clock_);
  reload(loaded);
  EXPECT_EQ(numberOf(loaded, "mainwinx"), 10);

  // Clean: the next minute neither stores back nor writes.
  fs::remove(prefsFile());
  clock_.advance(prefAutosaveTicks + 1);
  prefs_.updatePreferencesFile();
  EXPECT_EQ(calls.size(), 2u);
  // The file was removed before this check, so any write would have brought it back.
  EXPECT_FALSE(fs::exists(prefsFile()));

  // Dirty again, but only a second after the last check.
  prefs_.setPref("a", 2);
  // The last save is more than a whole interval ago, but the check that found nothing to do
  // restarted the wait. The interval therefore counts from the last check, not from the last save.
  clock_.advance(60);
  prefs_.updatePreferencesFile();
  EXPECT_FALSE(fs::exists(prefsFile()));
  EXPECT_TRUE(report_.modals.empty());
}

TEST_F(PreferencesTest, AutosaveCheckSurvivesTheTickCountWrapping) {
  // The count starts 256 ticks before it wraps. An unsigned difference stays right across zero:
  // from 0xFFFFFF00 to 0x10 it is 0x110, or 272 ticks, while comparing the raw counts would see
  // time run backwards.
  manualTickClock clock(0xFFFFFF00u);
  appPreferences prefs(report_, clock);
  prefs.setFolders(prefsFolder(), appFolder());
  prefs.setPref("a", 1);
  clock.advance(prefAutosaveTicks + 1);  // wraps past zero
  prefs.updatePreferencesFile();
  EXPECT_TRUE(fs::exists(prefsFile()));
  EXPECT_FALSE(prefs.isDirty());
}

TEST_F(PreferencesTest, NothingIsSavedOnceTheUpdaterSaysSo) {
  prefs_.setPref("a", 1);
  prefs_.dontSavePrefsFile();
  // Both the direct save and the autosave are refused, and without a message, since this is a
  // chosen state and not an error.
  EXPECT_FALSE(prefs_.savePrefsToFile(preferencesFileName));
  clock_.advance(prefAutosaveTicks + 1);
  prefs_.updatePreferencesFile();
  EXPECT_FALSE(fs::exists(prefsFile()));
  EXPECT_TRUE(report_.modals.empty());
}

}  // namespace
}  // namespace pendrel
