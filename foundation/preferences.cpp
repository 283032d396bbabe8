#include "foundation/preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "security/des.h"

#ifndef PENDREL_PREFS_KEY
#error "PENDREL_PREFS_KEY must be set by the build"
#endif

namespace pendrel {

namespace fs = std::filesystem;

namespace {

constexpr size_t fieldBytes = prefFieldCharacters + 1;
static_assert(fieldBytes * 2 + 2 == prefRecordBytes);
static_assert(sizeof(PENDREL_PREFS_KEY) == 9, "the preference key is 8 characters");

int byName(const void* first, const void* second) {
  const int order = std::strcmp(static_cast<const prefEntry*>(first)->name, static_cast<const prefEntry*>(second)->name);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// A name is kept by its first prefTextSize - 1 bytes, so a longer one finds the entry it made.
int entryToName(const void* record, const void* name) {
  const int order =
      std::strncmp(static_cast<const prefEntry*>(record)->name, static_cast<const char*>(name), prefTextSize - 1);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void copyText(char* destination, size_t size, const char* text) {
  if (size == 0) return;
  const size_t length = strnlen(text, size - 1);
  std::memcpy(destination, text, length);
  destination[length] = '\0';
}

// A text that is all ASCII digits and fits in 32 bits; the empty text is the number 0.
bool classifiesAsNumber(const char* text, int32_t* value) {
  int64_t number = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    number = number * 10 + (*c - '0');
    if (number > INT32_MAX) return false;
  }
  *value = static_cast<int32_t>(number);
  return true;
}

// An optional sign and the digits after it, saturating at the 32-bit limits.
int32_t leadingNumber(const char* text) {
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int64_t number = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    number = number * 10 + (*text - '0');
    if (number > int64_t{INT32_MAX} + 1) break;
  }
  if (negative) return number > int64_t{INT32_MAX} + 1 ? INT32_MIN : static_cast<int32_t>(-number);
  return number > INT32_MAX ? INT32_MAX : static_cast<int32_t>(number);
}

void valueText(const prefEntry& entry, char* buffer, size_t size) {
  if (entry.kind == prefKindNumber) {
    std::snprintf(buffer, size, "%d", entry.number);
  } else if (entry.kind == prefKindText) {
    copyText(buffer, size, entry.text);
  } else {
    copyText(buffer, size, "None");
  }
}

std::string folderText(const fs::path& folder) { return folder.empty() ? "NOT FOUND" : folder.string(); }

struct fileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using fileHandle = std::unique_ptr<std::FILE, fileCloser>;

// One enciphered 32-bit field: the first 31 characters of text, zero-filled.
bool encodeField(uint8_t* field, const char* text) {
  std::memset(field, 0, fieldBytes);
  std::memcpy(field, text, strnlen(text, prefFieldCharacters));
  return crypt_encode(field, fieldBytes, cryptMethodDES, preferencesCipherKey());
}

// Reads up to `bytes` bytes; returns how many came. A read error leaves ferror set.
size_t readPart(std::FILE* file, void* into, size_t bytes) { return std::fread(into, 1, bytes, file); }

enum class loopEnd { endOfFile, readError };

// The record loop of a load. A record whose two fields came whole is stored, even when
// its separators are wrong or its last byte is missing; a cut-off field is reported, and a
// read error ends the loop with the message of the field it hit.
loopEnd readRecords(std::FILE* file, appPreferences& store, reporter& report) {
  for (;;) {
    uint8_t name[fieldBytes + 1] = {};
    uint8_t value[fieldBytes + 1] = {};
    uint8_t separator;
    const size_t nameBytes = readPart(file, name, fieldBytes);
    if (std::ferror(file)) {
      report.modalMessage("Error reading name from prefs.");
      return loopEnd::readError;
    }
    if (nameBytes == 0) return loopEnd::endOfFile;
    if (nameBytes < fieldBytes) {
      report.modalMessage("Error reading name from prefs.");
      return loopEnd::endOfFile;
    }
    readPart(file, &separator, 1);
    const size_t valueBytes = readPart(file, value, fieldBytes);
    if (std::ferror(file)) {
      report.modalMessage("Error reading setting from prefs.");
      return loopEnd::readError;
    }
    if (valueBytes < fieldBytes) {
      report.modalMessage("Error reading setting from prefs.");
      return loopEnd::endOfFile;
    }
    if (!crypt_decode(name, fieldBytes, cryptMethodDES, preferencesCipherKey()) ||
        !crypt_decode(value, fieldBytes, cryptMethodDES, preferencesCipherKey())) {
      report.modalMessage("Error decrypting prefs.");
    }
    // A damaged field may carry no terminator within its 31 characters.
    name[prefFieldCharacters] = 0;
    value[prefFieldCharacters] = 0;
    store.setPref(reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(value));
    const size_t lastBytes = readPart(file, &separator, 1);
    if (std::ferror(file)) {
      report.modalMessage("Error reading prefs file.");
      return loopEnd::readError;
    }
    if (lastBytes == 0) return loopEnd::endOfFile;
  }
}

bool writeAll(int descriptor, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(descriptor, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// The file a path names once every symbolic link on the way is followed (a dangling link
// names the file it would create); nothing when the links go round or run too deep.
std::optional<fs::path> followLinks(fs::path path, std::string* why) {
  constexpr int linkLimit = 40;  // as the kernel's own bound on links in one lookup
  for (int hops = 0; hops < linkLimit; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(path, error)) return path;
    const fs::path link = fs::read_symlink(path, error);
    if (error) {
      *why = error.message();
      return std::nullopt;
    }
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  *why = "too many levels of symbolic links";
  return std::nullopt;
}

// Writes contents to a new file (mode 0600) beside the file `named` stands for, flushes it to
// the disk and renames it over that file, so a crash or a full disk leaves the old file whole.
// A symbolic link is followed to its target, so that a link kept with the user's dotfiles stays
// a link and keeps receiving the settings.
bool replaceFile(const fs::path& named, const std::vector<uint8_t>& contents, std::string* why) {
  const std::optional<fs::path> resolved = followLinks(named, why);
  if (!resolved) return false;
  const fs::path& target = *resolved;
  std::string temporary = target.string() + ".XXXXXX";
  const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) {
    *why = std::strerror(errno);
    return false;
  }
  bool written = writeAll(descriptor, contents.data(), contents.size()) && ::fsync(descriptor) == 0;
  if (!written) *why = std::strerror(errno);
  if (::close(descriptor) != 0 && written) {
    written = false;
    *why = std::strerror(errno);
  }
  if (written && std::rename(temporary.c_str(), target.c_str()) != 0) {
    written = false;
    *why = std::strerror(errno);
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return false;
  }
  const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);  // makes the rename itself durable; the file is already whole
    ::close(folder);
  }
  return true;
}

// A field as the writer leaves it: up to 31 characters, then zero bytes to the end.
bool fieldWellFormed(uint8_t* field) {
  if (!crypt_decode(field, fieldBytes, cryptMethodDES, preferencesCipherKey())) return false;
  const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, fieldBytes));
  if (end == nullptr) return false;
  for (const uint8_t* at = end; at < field + fieldBytes; ++at)
    if (*at != 0) return false;
  return true;
}

// Why the file is damaged, or "" when every record is whole and decodes as written. A file
// cut short, one with a byte missing or added anywhere, or foreign bytes all show here.
std::string damageOf(const fs::path& file) {
  constexpr size_t largestFile = 4 << 20;  // far beyond any store a program makes
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error) return "";
  if (size > largestFile) return "it is too large to be a preferences file";
  if (size % prefRecordBytes != 0) return "its length is not a whole number of records";
  const fileHandle input(std::fopen(file.c_str(), "rbe"));
  if (input == nullptr) return "";
  uint8_t record[prefRecordBytes];
  for (size_t index = 0; std::fread(record, 1, sizeof record, input.get()) == sizeof record; ++index) {
    const bool separators = record[fieldBytes] == '-' && record[prefRecordBytes - 1] == '\n';
    if (!separators || !fieldWellFormed(record) || !fieldWellFormed(record + fieldBytes + 1))
      return "record " + std::to_string(index + 1) + " does not decode";
  }
  return "";
}

// The name a damaged file is kept under: "PendrelPrefs.txt.damaged-20261218-153012", with a
// count after it when that name is taken.
fs::path damagedCopyName(const fs::path& file) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  fs::path name = file.string() + ".damaged-" + stamp;
  std::error_code error;
  for (int count = 2; fs::exists(name, error) && count < 100; ++count)
    name = file.string() + ".damaged-" + stamp + "-" + std::to_string(count);
  return name;
}

void freeEntry(void* record) { delete static_cast<prefEntry*>(record); }

}  // namespace

bool prefTextSurvives(const char* text) {
  if (std::strlen(text) > prefFieldCharacters) return false;
  int32_t number;
  if (!classifiesAsNumber(text, &number)) return true;
  char written[16];
  std::snprintf(written, sizeof written, "%d", number);
  return std::strcmp(written, text) == 0;
}

const char* preferencesCipherKey() { return PENDREL_PREFS_KEY; }

appPreferences::appPreferences(reporter& report, const tickClock& clock)
    : lastSaveCheck_(clock.tickCount()), report_(report), clock_(clock) {
  tree_init(&root_);
}

appPreferences::~appPreferences() { tree_traverse(root_, freeEntry, treePostOrder); }

void appPreferences::setFolders(fs::path preferencesFolder, fs::path applicationFolder) {
  preferencesFolder_ = std::move(preferencesFolder);
  applicationFolder_ = std::move(applicationFolder);
}

void appPreferences::useStandardFolders() {
  setFolders(pendrel::preferencesFolder(currentFolderEnvironment()).path, applicationFolder().path);
}

prefEntry* appPreferences::findEntry(const char* name) const {
  return static_cast<prefEntry*>(tree_find_eq(root_, name, entryToName));
}

prefEntry* appPreferences::createEntry(const char* name) {
  auto* entry = new (std::nothrow) prefEntry{};
  if (entry == nullptr) return nullptr;
  copyText(entry->name, sizeof entry->name, name);
  tree_insert(&root_, entry, byName, 0);
  dirty_ = 1;
  return entry;
}

bool appPreferences::prefExists(const char* name) const { return findEntry(name) != nullptr; }

void appPreferences::storeClassified(prefEntry* entry, const char* text) {
  int32_t number;
  if (classifiesAsNumber(text, &number)) {
    if (entry->kind != prefKindNumber || entry->number != number) dirty_ = 1;
    entry->kind = prefKindNumber;
    entry->number = number;
    return;
  }
  char kept[prefTextSize];
  copyText(kept, sizeof kept, text);
  if (entry->kind != prefKindText || std::strcmp(entry->text, kept) != 0) dirty_ = 1;
  entry->kind = prefKindText;
  std::memcpy(entry->text, kept, sizeof kept);
}

void appPreferences::setPref(const char* name, const char* text) {
  prefEntry* entry = findEntry(name);
  if (entry == nullptr) entry = createEntry(name);
  if (entry != nullptr) storeClassified(entry, text);
}

void appPreferences::setPref(const char* name, int32_t number) {
  prefEntry* entry = findEntry(name);
  if (entry == nullptr) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    entry = createEntry(name);
    if (entry != nullptr) storeClassified(entry, text);
    return;
  }
  if (entry->kind != prefKindNumber || entry->number != number) dirty_ = 1;
  entry->kind = prefKindNumber;
  entry->number = number;
}

char* appPreferences::getPref(const char* name, char* buffer) const { return getPref(name, buffer, prefTextSize); }

char* appPreferences::getPref(const char* name, char* buffer, size_t size) const {
  if (size == 0) return buffer;
  const prefEntry* entry = findEntry(name);
  if (entry == nullptr) {
    buffer[0] = '\0';
  } else {
    valueText(*entry, buffer, size);
  }
  return buffer;
}

int32_t appPreferences::getPref(const char* name, int32_t* number) const {
  const prefEntry* entry = findEntry(name);
  int32_t value = 0;
  if (entry != nullptr && entry->kind == prefKindNumber) value = entry->number;
  if (entry != nullptr && entry->kind == prefKindText) value = leadingNumber(entry->text);
  if (number != nullptr) *number = value;
  return value;
}

bool appPreferences::removePref(const char* name) {
  prefEntry* entry = findEntry(name);
  if (entry == nullptr) return false;
  tree_delete(&root_, entry);
  delete entry;
  dirty_ = 1;
  return true;
}

void appPreferences::forEachPref(const std::function<void(const prefEntry&)>& function) const {
  for (void* r = tree_first(root_); r != nullptr; r = tree_next(r)) function(*static_cast<const prefEntry*>(r));
}

bool appPreferences::loadPrefsFromFile(const char* fileName) {
  if (preferencesFolder_.empty()) {
    report_.modalMessage("Error finding preferences folder.");
    return false;
  }
  std::error_code error;
  fs::path file = preferencesFolder_ / fileName;
  bool besideApplication = false;
  if (!fs::exists(file, error)) {
    besideApplication = !applicationFolder_.empty() && fs::exists(applicationFolder_ / fileName, error);
    if (!besideApplication) {
      report_.modalMessage(std::string("Warning - No preferences file found - \"") + fileName +
                           "\".  One will be created for you when you quit Pendrel.  If you already have a prefs "
                           "file you'd like to use place it in your preferences Folder located at: \"" +
                           folderText(preferencesFolder_) + "\" replacing this new one.");
      return false;
    }
    file = applicationFolder_ / fileName;
  }
  const fileHandle input(std::fopen(file.c_str(), "rbe"));
  if (input == nullptr) {
    report_.modalMessage("Error reading prefs file.");
    return false;
  }
  // A damaged file is reported once, with where it was kept, instead of field by field.
  collectingReporter loopReports;
  const loopEnd end = readRecords(input.get(), *this, loopReports);
  if (!keepDamagedFileAside(file))
    for (const std::string& text : loopReports.modals) report_.modalMessage(text);
  if (end == loopEnd::readError) return true;
  if (besideApplication && savePrefsToFile(fileName)) {
    report_.modalMessage("Note - The preferences file for Pendrel is now saved in your Preferences Folder located at \"" +
                         folderText(preferencesFolder_) +
                         "\".  Your prefences file has just been copied there.  You can now delete the old prefs "
                         "file located in same directory as Pendrel.");
  }
  return true;
}

bool appPreferences::keepDamagedFileAside(const fs::path& file) {
  const std::string why = damageOf(file);
  if (why.empty()) return false;
  if (!keepDamagedCopies_) {
    report_.modalMessage("The preferences file \"" + file.string() + "\" is damaged: " + why + ".");
    return true;
  }
  damagedFile_ = file;
  if (keepDamagedCopy()) {
    report_.modalMessage("The preferences file \"" + file.string() + "\" is damaged: " + why +
                         ".  It was kept as \"" + damagedCopy_.string() +
                         "\".  Pendrel goes on with the settings it could read and saves them in a new file.");
  } else {
    report_.modalMessage("The preferences file \"" + file.string() + "\" is damaged: " + why +
                         ".  It could not be kept aside (" + damagedWhy_ +
                         "), so Pendrel will not save over it until it can.");
  }
  return true;
}

// Copies the damaged file aside once; true when the copy exists.
bool appPreferences::keepDamagedCopy() {
  if (damagedFile_.empty() || !damagedCopy_.empty()) return true;
  const fs::path copy = damagedCopyName(damagedFile_);
  std::error_code error;
  if (!fs::copy_file(damagedFile_, copy, fs::copy_options::none, error)) {
    damagedWhy_ = error.message();
    return false;
  }
  damagedCopy_ = copy;
  return true;
}

bool appPreferences::savePrefsToFile(const char* fileName) {
  if (dontSave_) return false;
  // A damaged file is never replaced before a copy of it is kept.
  if (!keepDamagedCopy()) {
    saveFailure_.raise(report_, "Error writing prefs file: the damaged preferences file could not be kept aside (" +
                                    damagedWhy_ + ").");
    return false;
  }
  // A failed save is a passing condition (a read-only or full disk): it is reported once
  // until a save succeeds, never waits for anyone, and the store stays dirty so the
  // autosave tries again.
  if (preferencesFolder_.empty()) {
    saveFailure_.raise(report_, "Error finding preferences folder.");
    return false;
  }
  std::vector<uint8_t> contents;
  bool enciphered = true;
  forEachPref([&](const prefEntry& entry) {
    uint8_t record[prefRecordBytes];
    char value[prefTextSize];
    valueText(entry, value, sizeof value);
    enciphered = encodeField(record, entry.name) && enciphered;
    record[fieldBytes] = '-';
    enciphered = encodeField(record + fieldBytes + 1, value) && enciphered;
    record[prefRecordBytes - 1] = '\n';
    contents.insert(contents.end(), record, record + prefRecordBytes);
  });
  if (!enciphered) {
    saveFailure_.raise(report_, "Error crypting prefs.");
    return false;
  }
  std::string why;
  if (!replaceFile(preferencesFolder_ / fileName, contents, &why)) {
    saveFailure_.raise(report_, "Error writing prefs file: " + why + ".");
    return false;
  }
  saveFailure_.clear();
  dirty_ = 0;
  return true;
}

void appPreferences::updatePreferencesFile() {
  const uint32_t now = clock_.tickCount();
  if (now - lastSaveCheck_ <= prefAutosaveTicks) return;
  lastSaveCheck_ = now;
  if (dirty_ == 0) return;
  if (storeWindowPositions_) storeWindowPositions_(*this);
  if (storeUsers_) storeUsers_(*this);
  savePrefsToFile(preferencesFileName);
}

}  // namespace pendrel
