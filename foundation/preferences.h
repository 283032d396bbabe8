#pragma once
// The preference store: every setting of the program as a named number or text, kept in an
// ordered tree and written to one file, "PendrelPrefs.txt", in the preferences folder.
//
// File format (readers of older files rely on it byte for byte): no header, no count; one
// 66-byte record per entry in name order:
//   32 bytes  the name, at most 31 characters, zero-filled, then enciphered
//    1 byte   '-'
//   32 bytes  the value as text ("%d" for a number), at most 31 characters, zero-filled,
//             then enciphered
//    1 byte   '\n'
// Each 32-byte field is enciphered on its own with DES (crypt_encode, method 2) under the
// build's preference key. The kind is not recorded: a loaded value is classified again.
//
// Classification of a value given as text: when every character is an ASCII digit (the empty
// text included) and the value fits in 32 bits it becomes a number; anything else ("-5",
// "12ab", "99999999999") stays text.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/reporting.h"
#include "foundation/tree.h"
#include "platform/ticks.h"

namespace pendrel {

inline constexpr const char* preferencesFileName = "PendrelPrefs.txt";
// Bytes of a name or text value kept in memory, NUL included.
inline constexpr size_t prefTextSize = 255;
// Characters of a name or value that survive a save and load.
inline constexpr size_t prefFieldCharacters = 31;
inline constexpr size_t prefRecordBytes = 66;
// Ticks between two autosave checks (one minute).
inline constexpr uint32_t prefAutosaveTicks = 3600;

enum : int32_t { prefKindNone = 0, prefKindNumber = 1, prefKindText = 2 };

struct prefEntry {
  treeNode links;  // first: the entry is its own tree node
  char name[prefTextSize];
  int32_t kind;
  int32_t number;
  char text[prefTextSize];
};

// True when text reads back unchanged after it is stored, saved and loaded: at most 31
// characters, and not a digit string the classification would rewrite ("", "007").
bool prefTextSurvives(const char* text);

// The 8-byte key the preference file is enciphered with (a build setting).
const char* preferencesCipherKey();

class appPreferences {
 public:
  // Runs before an autosave to put state kept elsewhere (window positions, the users table)
  // into the store.
  using storeBackHook = std::function<void(appPreferences&)>;

  appPreferences(reporter& report, const tickClock& clock);
  ~appPreferences();
  appPreferences(const appPreferences&) = delete;
  appPreferences& operator=(const appPreferences&) = delete;

  // Where the file lives. An empty preferences folder means it could not be found; an empty
  // application folder is not searched.
  void setFolders(std::filesystem::path preferencesFolder, std::filesystem::path applicationFolder);
  // The folders of platform/folders.h for this user and this executable.
  void useStandardFolders();
  const std::filesystem::path& preferencesFolder() const { return preferencesFolder_; }

  bool prefExists(const char* name) const;
  void setPref(const char* name, const char* text);
  void setPref(const char* name, int32_t number);
  // The value as text into buffer (at least prefTextSize bytes); "" when missing.
  char* getPref(const char* name, char* buffer) const;
  // The same, cut to fit size bytes (NUL included).
  char* getPref(const char* name, char* buffer, size_t size) const;
  // The value as a number, also stored through number when not null: a text is read as an
  // optionally signed decimal number (0 when it has no digits at its start); 0 when missing.
  int32_t getPref(const char* name, int32_t* number) const;
  // True when an entry was removed.
  bool removePref(const char* name);
  // Calls function for every entry in name order.
  void forEachPref(const std::function<void(const prefEntry&)>& function) const;

  // Both report every problem through the reporter. load: true when a file was found and
  // read. save: true when the file was written; a failure is a condition message (once
  // until a save succeeds), never a question, and the store stays dirty.
  bool loadPrefsFromFile(const char* fileName);
  bool savePrefsToFile(const char* fileName);
  // The autosave check, called on every tick of the session driver.
  void updatePreferencesFile();
  // From now on savePrefsToFile does nothing (the updater is replacing the application).
  void dontSavePrefsFile() { dontSave_ = true; }

  void onStoreWindowPositions(storeBackHook hook) { storeWindowPositions_ = std::move(hook); }
  void onStoreUsers(storeBackHook hook) { storeUsers_ = std::move(hook); }

  bool isDirty() const { return dirty_ != 0; }
  // Off: a damaged file is reported but no copy is kept (for a reader that never writes it).
  void keepDamagedCopies(bool on) { keepDamagedCopies_ = on; }
  // Where a damaged file that was loaded has been kept; empty when none.
  const std::filesystem::path& damagedCopy() const { return damagedCopy_; }

 private:
  prefEntry* findEntry(const char* name) const;
  prefEntry* createEntry(const char* name);
  void storeClassified(prefEntry* entry, const char* text);
  // A loaded file whose length or records are not what a save writes is copied aside as
  // "<name>.damaged-<time>" before anything is saved over it, and the user is told where.
  // True when the file was damaged.
  bool keepDamagedFileAside(const std::filesystem::path& file);
  bool keepDamagedCopy();

  treeNode* root_;
  uint32_t lastSaveCheck_;
  int32_t dirty_ = 0;
  bool dontSave_ = false;
  reporter& report_;
  const tickClock& clock_;
  std::filesystem::path preferencesFolder_;
  std::filesystem::path applicationFolder_;
  storeBackHook storeWindowPositions_;
  storeBackHook storeUsers_;
  passingCondition saveFailure_;
  bool keepDamagedCopies_ = true;
  std::filesystem::path damagedFile_;
  std::filesystem::path damagedCopy_;
  std::string damagedWhy_;
};

}  // namespace pendrel
