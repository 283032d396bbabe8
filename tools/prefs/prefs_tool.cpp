/*
 * Runs one command on the preference file and turns its outcome into an exit status. runPrefsTool
 * answers help and version, parse checks the command line, and a prefsSession then locates the
 * file, loads it and carries out the command. Changes are made in memory and reach the file only
 * through save, after the command has succeeded. Commands that only read skip the folder lock and
 * the save, and go on with what could be loaded from a damaged file; the others refuse such a
 * file.
 */
#include "tools/prefs/prefs_tool.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "foundation/preferences.h"
#include "foundation/program_arguments.h"
#include "foundation/share_users.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"

namespace pendrel {

namespace fs = std::filesystem;

namespace {

constexpr int exitDone = 0;
constexpr int exitFailed = 1;

constexpr const char* helpText =
    "Reads and changes Pendrel's preference file (enciphered records of name and value).\n"
    "Without --file or --folder the file is PendrelPrefs.txt in the preferences folder\n"
    "($XDG_CONFIG_HOME/pendrel, or ~/.config/pendrel).\n"
    "\n"
    "commands:\n"
    "  dump [--show-passwords]   every entry as kind, name and value; the values of entries\n"
    "                            whose name contains \"password\" are hidden unless asked for\n"
    "  get KEY                   the value of KEY\n"
    "  set KEY VALUE             stores VALUE (digits only: a number, otherwise text)\n"
    "  remove KEY                removes the entry KEY\n"
    "  add-user NAME [--admin] [--disabled]\n"
    "                            adds a share user, or replaces the password and flags of an\n"
    "                            existing one; the password is read from standard input (one\n"
    "                            line), never from the command line\n"
    "  remove-user NAME          removes a share user\n"
    "  list-users                the share users and their flags (never their passwords)\n"
    "\n"
    "Names and values keep at most 31 characters in the file; longer ones are refused.\n"
    "A negative number is taken as a value; after -- every argument is one, even if it\n"
    "starts with - (set -- key -x).\n"
    "--help shows this text, --version the version.\n"
    "exit status: 0 done, 1 the command failed, 2 bad arguments\n";

constexpr programDescription prefsProgram{"pendrel-prefs", "pendrel-prefs [--file PATH | --folder DIR] COMMAND [ARGUMENTS]",
                                          helpText};

// Filled by parse, which leaves at most one of file and folder set and makes sure words holds a
// known command with its exact number of arguments. prefsSession indexes words without further
// checks because of that.
struct options {
  std::optional<std::string> file;
  std::optional<std::string> folder;
  bool showPasswords = false;
  bool administrator = false;
  bool disabled = false;
  std::vector<std::string> words;  // the command and its arguments
};

struct usageError {
  std::string message;
};

// A negative number ("-40", a window left of the screen) is a value, not an option.
bool looksLikeOption(const std::string& arg) {
  // Only the character after the dash is looked at, so "-5x" is a value too, and a lone "-" is too
  // short to be an option.
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// Collects options and words in any order first, then checks them against the command. An empty
// result means success; after an error *parsed may be half filled and is not to be used.
std::optional<usageError> parse(const std::vector<std::string>& args, options* parsed) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Once "--" has been seen, a second "--" is an ordinary word as well: "set -- key -x" gives
    // the words set, key and -x.
    if (optionsEnded || !looksLikeOption(arg)) {
      parsed->words.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--file" || arg == "--folder") {
      if (i + 1 >= args.size()) return usageError{arg + " needs a value"};
      // The next argument is taken as the path whatever it looks like, so "--file --admin" names a
      // file called --admin.
      if (parsed->file || parsed->folder) return usageError{"give --file or --folder once"};
      (arg == "--file" ? parsed->file : parsed->folder) = args[++i];
    } else if (arg == "--show-passwords") {
      parsed->showPasswords = true;
    } else if (arg == "--admin") {
      parsed->administrator = true;
    } else if (arg == "--disabled") {
      parsed->disabled = true;
    } else {
      return usageError{"unknown option " + arg};
    }
  }
  if (parsed->words.empty()) return usageError{"no command given"};
  struct arity {
    const char* command;
    size_t arguments;
  };
  static constexpr arity commands[] = {{"dump", 0},     {"get", 1},         {"set", 2},        {"remove", 1},
                                       {"add-user", 1}, {"remove-user", 1}, {"list-users", 0}};
  const std::string& command = parsed->words[0];
  const arity* found = nullptr;
  for (const arity& a : commands) {
    if (command == a.command) found = &a;
  }
  if (found == nullptr) return usageError{"unknown command " + command};
  // The command itself is not counted: "set a b" is three words and two arguments. The test for
  // empty words above keeps the subtraction from wrapping.
  if (parsed->words.size() - 1 != found->arguments) {
    return usageError{command + " takes " + std::to_string(found->arguments) + " argument" +
                      (found->arguments == 1 ? "" : "s")};
  }
  if ((parsed->administrator || parsed->disabled) && command != "add-user") {
    return usageError{"--admin and --disabled belong to add-user"};
  }
  if (parsed->showPasswords && command != "dump") return usageError{"--show-passwords belongs to dump"};
  return std::nullopt;
}

// Control characters and bytes outside ASCII (a damaged file holds anything) as \xNN.
std::string printable(const char* text) {
  std::string shown;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    // The backslash is escaped too, so a \x in the output is always an escape and never text from
    // the file. Tabs and newlines become \x09 and \x0A, which keeps each entry on one line with
    // its columns intact.
    if (*c >= 0x20 && *c < 0x7F && *c != '\\') {
      shown += static_cast<char>(*c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", *c);
      shown += escaped;
    }
  }
  return shown;
}

bool isSecretName(const char* name) {
  // Matches "password" anywhere in the name, in upper or lower case. The cast matters because
  // tolower is undefined for negative char values.
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("password") != std::string::npos;
}

std::optional<std::string> tooLong(const std::string& what, const std::string& text) {
  // The size is in bytes, so a letter outside ASCII counts as two or more in UTF-8. A text of
  // exactly prefFieldCharacters bytes still fits.
  if (text.size() <= prefFieldCharacters) return std::nullopt;
  return what + " is longer than " + std::to_string(prefFieldCharacters) + " characters";
}

// Carries out a single command. It keeps references to the options, the password reader and the
// streams, so these must outlive it.
class prefsSession {
 public:
  prefsSession(const options& parsed, const passwordReader& readPassword, std::ostream& out, std::ostream& err)
      : parsed_(parsed), readPassword_(readPassword), out_(out), err_(err) {}

  // The order matters: arguments are checked before the folder is touched, and the folder is held
  // before the file is loaded, so a change starts from settings that a running Pendrel cannot
  // still overwrite.
  int run() {
    if (!locate()) return exitFailed;
    const std::string& command = parsed_.words[0];
    if (command == "add-user" || command == "set") {
      const int checked = checkArguments(command);
      if (checked != exitDone) return checked;
    }
    const bool reading = command == "dump" || command == "get" || command == "list-users";
    if (!reading && !holdFolder()) return exitFailed;
    if (!load(reading)) return exitFailed;
    if (command == "dump") return dump();
    if (command == "get") return get(parsed_.words[1]);
    if (command == "list-users") return listUsers();
    int result = exitFailed;
    if (command == "set") result = set(parsed_.words[1], parsed_.words[2]);
    if (command == "remove") result = remove(parsed_.words[1]);
    if (command == "add-user") result = addUser(parsed_.words[1]);
    if (command == "remove-user") result = removeUser(parsed_.words[1]);
    // After a failed command the changes in memory are dropped and the file stays as it was.
    return result == exitDone ? save() : result;
  }

 private:
  bool locate() {
    fs::path folder;
    if (parsed_.file) {
      // "dir/my.txt" splits into dir and my.txt, a bare "my.txt" belongs to the current folder,
      // and "dir/" has no file name and is refused.
      const fs::path file(*parsed_.file);
      fileName_ = file.filename().string();
      folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
      if (fileName_.empty()) return fail("--file names a folder, not a file: " + *parsed_.file);
    } else if (parsed_.folder) {
      folder = *parsed_.folder;
    } else {
      const folderResult standard = preferencesFolder(currentFolderEnvironment());
      if (!standard.ok()) return fail("no preferences folder: " + standard.error);
      folder = standard.path;
    }
    prefs_.setFolders(folder, fs::path());  // never picks up a file beside this tool
    path_ = folder / fileName_;
    return true;
  }

  // A running Pendrel writes its own settings back when it quits, over any change made
  // meanwhile; so a change waits until it has gone (and holds the folder while it is made).
  bool holdFolder() {
    // Pendrel makes the lock file when it starts: without one, none runs with this folder, and
    // the tool leaves nothing of its own behind.
    std::error_code error;
    if (!fs::exists(path_.parent_path() / instanceLockFileName, error)) return true;
    // Only heldElsewhere stops the change. lock_ is a member, so it lasts beyond this method and
    // is still there during save.
    if (lock_.acquire(path_.parent_path(), instanceLockFileName) != instanceLock::outcome::heldElsewhere) return true;
    std::string holder = lock_.holder() > 0 ? " (process " + std::to_string(lock_.holder()) + ")" : "";
    return fail("Pendrel is running with the preferences folder " + path_.parent_path().string() + holder +
                "; quit it first, or it writes its own settings over this change when it quits");
  }

  // A file that loaded with problems is not written back, so nothing in it is lost.
  bool load(bool reading) {
    // A missing file is an error only for reading; a change starts from empty preferences and save
    // writes the file.
    std::error_code error;
    if (!fs::exists(path_, error)) {
      if (reading) return fail("no preference file at " + path_.string());
      return true;
    }
    // The tool never writes a damaged file, so it keeps no copy of it either.
    prefs_.keepDamagedCopies(false);
    prefs_.loadPrefsFromFile(fileName_.c_str());
    // Trouble while loading is recognised by the messages gathered in report_.
    if (!report_.modals.empty()) {
      for (const std::string& message : report_.modals) err_ << "pendrel-prefs: " << message << "\n";
      if (!reading) return fail("the file at " + path_.string() + " is damaged; not changing it");
    }
    return true;
  }

  int save() {
    // load turns back a changing command when there are modals, but conditions may be left over
    // from it; clearing both makes sure that only messages about this save are printed.
    report_.modals.clear();
    report_.conditions.clear();
    if (prefs_.savePrefsToFile(fileName_.c_str())) return exitDone;
    for (const std::string& message : report_.modals) err_ << "pendrel-prefs: " << message << "\n";
    for (const std::string& message : report_.conditions) err_ << "pendrel-prefs: " << message << "\n";
    return exitFailed;
  }

  // Refuses bad arguments with exitUsage, where a command that fails later gives exitFailed. The
  // first problem found is the one reported. The password for add-user is not an argument and is
  // checked in addUser.
  int checkArguments(const std::string& command) {
    std::optional<std::string> problem;
    if (command == "set") {
      if (parsed_.words[1].empty()) problem = "the key is empty";
      if (!problem) problem = tooLong("the key", parsed_.words[1]);
      // An empty value is allowed, unlike an empty key.
      if (!problem) problem = tooLong("the value", parsed_.words[2]);
    } else {
      const std::string& name = parsed_.words[1];
      if (!validUserName(name.c_str())) problem = "a user name must not be empty and must not contain spaces";
      if (!problem) problem = tooLong("the user name", name);
      // Digits alone are kept as a number, so a name like 007 would not come back with its zeros.
      if (!problem && !prefTextSurvives(name.c_str())) problem = "a user name of digits must not start with 0";
    }
    if (!problem) return exitDone;
    err_ << "pendrel-prefs: " << *problem << "\n";
    return exitUsage;
  }

  int dump() {
    prefs_.forEachPref([&](const prefEntry& entry) {
      char value[prefTextSize];
      prefs_.getPref(entry.name, value);
      // Hiding goes by the entry's name alone; its kind and name are still shown.
      const bool hidden = !parsed_.showPasswords && isSecretName(entry.name);
      const char* kind = entry.kind == prefKindNumber ? "number" : (entry.kind == prefKindText ? "text" : "none");
      out_ << kind << "\t" << printable(entry.name) << "\t" << (hidden ? "(hidden)" : printable(value)) << "\n";
    });
    return exitDone;
  }

  int get(const std::string& key) {
    // Asked first, so that a missing key ends in a failure instead of a printed line. Unlike dump,
    // the value is then written without escaping or hiding.
    if (!prefs_.prefExists(key.c_str())) return failed("no entry " + key);
    char value[prefTextSize];
    out_ << prefs_.getPref(key.c_str(), value) << "\n";
    return exitDone;
  }

  // The lengths have passed checkArguments by now, and telling numbers from text is left to
  // setPref.
  int set(const std::string& key, const std::string& value) {
    prefs_.setPref(key.c_str(), value.c_str());
    return exitDone;
  }

  int remove(const std::string& key) { return prefs_.removePref(key.c_str()) ? exitDone : failed("no entry " + key); }

  // Works on a table read from prefs_ and stores it back only at the end, so any failure on the
  // way leaves prefs_ unchanged.
  int addUser(const std::string& name) {
    std::string password;
    if (!readPassword_(&password) || password.empty()) return failed("no password given on standard input");
    if (!hasPassword(password.c_str())) return failed("the password \"0\" means no password; choose another");
    if (auto problem = tooLong("the password", password)) return failed(*problem);
    if (!prefTextSurvives(password.c_str())) return failed("a password of digits must not start with 0");
    shareUsersTable users;
    users.loadFromPrefs(prefs_);
    int32_t index = users.findUser(name.c_str());
    // An existing user is taken out and put back at the same index, keeping its place; a new one
    // goes to the end, at index 3 when there are three users.
    if (index >= 0) users.removeUser(index);
    if (index < 0) index = users.numberOfUsers();
    // The flags come from this command line alone, so replacing an administrator without --admin
    // takes the right away.
    if (users.insertUser(index, name.c_str(), password.c_str(), parsed_.administrator, parsed_.disabled) < 0) {
      return failed("there are already " + std::to_string(maxShareUsers) + " users");
    }
    users.saveToPrefs(prefs_);
    return exitDone;
  }

  int removeUser(const std::string& name) {
    shareUsersTable users;
    users.loadFromPrefs(prefs_);
    // An unknown name gives a negative index, which removeUser turns down; that is how a missing
    // user is noticed.
    if (!users.removeUser(users.findUser(name.c_str()))) return failed("no user " + name);
    users.saveToPrefs(prefs_);
    return exitDone;
  }

  int listUsers() {
    shareUsersTable users;
    users.loadFromPrefs(prefs_);
    for (int32_t i = 0; i < users.numberOfUsers(); ++i) {
      const shareUser& user = users.user(i);
      out_ << printable(user.name) << "\t" << (user.administrator ? "administrator" : "-") << "\t"
           << (user.disabled ? "disabled" : "enabled") << "\t"
           << (hasPassword(user.password) ? "password set" : "no password") << "\n";
    }
    return exitDone;
  }

  // Returns false so that a step can report and stop in one statement; failed does the same for
  // commands, which return a status.
  bool fail(const std::string& message) {
    err_ << "pendrel-prefs: " << message << "\n";
    return false;
  }
  int failed(const std::string& message) {
    fail(message);
    return exitFailed;
  }

  const options& parsed_;
  const passwordReader& readPassword_;
  std::ostream& out_;
  std::ostream& err_;
  collectingReporter report_;
  manualTickClock clock_;  // the tool never autosaves
  // Built from report_ and clock_, so it must stay declared after them: members are constructed in
  // order of declaration and destroyed in reverse.
  appPreferences prefs_{report_, clock_};
  // Only --file replaces this name; --folder changes just the folder.
  std::string fileName_ = preferencesFileName;
  fs::path path_;
  instanceLock lock_;
};

}  // namespace

int runPrefsTool(const std::vector<std::string>& args, const passwordReader& readPassword, std::ostream& out,
                 std::ostream& err) {
  // Comes before parse, which would refuse a lone --help as an unknown option.
  if (const auto status = answerHelpOrVersion(args, prefsProgram, out)) return *status;
  options parsed;
  if (const auto problem = parse(args, &parsed)) return usageFailure(prefsProgram, problem->message, err);
  return prefsSession(parsed, readPassword, out, err).run();
}

}  // namespace pendrel
