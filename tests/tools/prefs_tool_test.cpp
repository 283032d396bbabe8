/*
 * Tests the preferences tool in two ways: as the built program in a child process with its
 * standard streams redirected to files, and as a direct call of runPrefsTool with string streams
 * and a password callback. Both give a toolRun, so the tests check status, output and messages
 * alike. Each test gets its own temporary folder, and file() names the store inside it. Some tests
 * read the tool's store back through appPreferences, or build one with it for the tool to work on;
 * others compare the file's bytes before and after a refused command.
 */
#include "platform/instance_lock.h"
#include "tools/prefs/prefs_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "foundation/preferences.h"
#include "foundation/share_users.h"

// posix_spawn takes the environment as an argument; passing this one is how a setenv in a test
// reaches the program.
extern char** environ;

namespace pendrel {
namespace {

namespace fs = std::filesystem;

// A status of -1 means the program did not start or did not exit normally, so it cannot be
// mistaken for the 0, 1 or 2 the tests expect.
struct toolRun {
  int status;
  std::string out;
  std::string err;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file.
std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PrefsToolTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/pendrel-prefs-tool-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top_ = pattern;
  }
  void TearDown() override { fs::remove_all(top_); }

  // Runs the built program with input on its standard input.
  toolRun runProgram(std::vector<std::string> args, const std::string& input = "") {
    // These three files land beside the store in top_. A test that counts the folder's entries has
    // to use runHere instead.
    const fs::path in = top_ / "stdin", out = top_ / "stdout", err = top_ / "stderr";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program opens it.
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), PENDREL_PREFS_TOOL);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must be complete by now; a later insertion
    // could move them and leave the pointers dangling.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {-1, "", "spawn failed"};
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(out), readText(err)};
  }

  // Runs the tool in this process; the password comes from `password` (none when empty).
  toolRun runHere(const std::vector<std::string>& args, const std::string& password = "") {
    std::ostringstream out, err;
    const int status = runPrefsTool(
        args,
        [&](std::string* line) {
          *line = password;
          // False tells the tool that no password could be read, which is how the "no password
          // given" case is produced.
          return !password.empty();
        },
        out, err);
    return {status, out.str(), err.str()};
  }

  std::string file() const { return (top_ / "prefs.bin").string(); }
  fs::path top_;
};

TEST_F(PrefsToolTest, WhatTheToolWritesTheStoreReadsBack) {
  const std::string f = file();
  ASSERT_EQ(runProgram({"--file", f, "set", "computernameb", "my desk"}).status, 0);
  // The leading zero is dropped because the value is kept as a number: the store gives back 7001,
  // and dump lists it under "number".
  ASSERT_EQ(runProgram({"--file", f, "set", "defaultport", "07001"}).status, 0);
  ASSERT_EQ(runProgram({"--file", f, "set", "gone", "soon"}).status, 0);
  ASSERT_EQ(runProgram({"--file", f, "set", "mainwinx", "-40"}).status, 0);
  // After "--" a word with a dash counts as a plain argument. Without it "-x" is refused as a
  // value, as BadArgumentsExitTwoWithAMessage checks.
  ASSERT_EQ(runProgram({"--file", f, "set", "--", "dash", "-x"}).status, 0);
  ASSERT_EQ(runProgram({"--file", f, "remove", "gone"}).status, 0);
  // Options may also follow the command. The three users' passwords end in a newline, a carriage
  // return and newline, and nothing; the line ending must not become part of the password.
  ASSERT_EQ(runProgram({"add-user", "alice", "--admin", "--file", f}, "s3cret\n").status, 0);
  ASSERT_EQ(runProgram({"--file", f, "add-user", "bob", "--disabled"}, "hunter2\r\n").status, 0);
  ASSERT_EQ(runProgram({"--file", f, "add-user", "carol"}, "pw").status, 0);
  // alice, bob and carol hold slots 0, 1 and 2. Removing bob moves carol to slot 1 and lowers
  // numberofusers to 2 but leaves slot 2 as it was, so carol's values show up twice in the
  // expected entries.
  ASSERT_EQ(runProgram({"--file", f, "remove-user", "bob"}).status, 0);
  // The flags are replaced along with the password: alice was added with --admin, and this call
  // without it leaves useradministrator0 at 0.
  ASSERT_EQ(runProgram({"--file", f, "add-user", "alice"}, "changed\n").status, 0);  // replaces, keeps place

  collectingReporter report;
  manualTickClock clock;
  appPreferences prefs(report, clock);
  prefs.setFolders(top_, "");
  ASSERT_TRUE(prefs.loadPrefsFromFile("prefs.bin"));
  EXPECT_TRUE(report.modals.empty());
  std::map<std::string, std::string> entries;
  prefs.forEachPref([&](const prefEntry& entry) {
    char value[prefTextSize];
    entries[entry.name] = prefs.getPref(entry.name, value);
  });
  const std::map<std::string, std::string> expected = {
      {"computernameb", "my desk"}, {"defaultport", "7001"},      {"numberofusers", "2"},
      {"mainwinx", "-40"},          {"dash", "-x"},
      {"username0", "alice"},       {"password0", "changed"},     {"useradministrator0", "0"},
      {"userdisable0", "0"},        {"username1", "carol"},       {"password1", "pw"},
      {"useradministrator1", "0"},  {"userdisable1", "0"},
      // bob's entries beyond the count stay, as the program leaves them
      {"username2", "carol"},       {"password2", "pw"},          {"useradministrator2", "0"},
      {"userdisable2", "0"}};
  // Comparing whole maps makes an unexpected entry, such as a leftover "gone", fail as surely as a
  // missing one. The order of entries is not checked.
  EXPECT_EQ(entries, expected);

  const toolRun listed = runProgram({"--file", f, "list-users"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, "alice\t-\tenabled\tpassword set\ncarol\t-\tenabled\tpassword set\n");
  const toolRun dumped = runProgram({"--file", f, "dump"});
  EXPECT_EQ(dumped.status, 0);
  EXPECT_NE(dumped.out.find("number\tdefaultport\t7001\n"), std::string::npos);
  EXPECT_NE(dumped.out.find("text\tpassword0\t(hidden)\n"), std::string::npos);
  // Looks through the whole output, so the password may not slip out in another row either.
  EXPECT_EQ(dumped.out.find("changed"), std::string::npos);
  EXPECT_NE(runProgram({"--file", f, "dump", "--show-passwords"}).out.find("text\tpassword0\tchanged\n"),
            std::string::npos);
  const toolRun got = runProgram({"--file", f, "get", "computernameb"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "my desk\n");
}

TEST_F(PrefsToolTest, FolderOptionAndTheStandardFolder) {
  const fs::path folder = top_ / "folder";
  fs::create_directory(folder);
  ASSERT_EQ(runProgram({"--folder", folder.string(), "set", "a", "1"}).status, 0);
  EXPECT_TRUE(fs::exists(folder / "PendrelPrefs.txt"));
  // Exactly 0600: a bit for group or others fails the comparison.
  EXPECT_EQ(fs::status(folder / "PendrelPrefs.txt").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);

  // The spawned program inherits the variable from this process. It is removed before the checks
  // so that later tests do not see it. Nothing has created the xdg folder, so the tool must make
  // the whole path.
  setenv("XDG_CONFIG_HOME", (top_ / "xdg").c_str(), 1);
  const toolRun set = runProgram({"set", "b", "2"});
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_TRUE(fs::exists(top_ / "xdg/pendrel/PendrelPrefs.txt"));
}

TEST_F(PrefsToolTest, BadArgumentsExitTwoWithAMessage) {
  const std::string f = file();
  // Texts of 32 characters are one too long as key, value or user name and count as bad arguments.
  // A password of that length does not come from the arguments, so the next test expects status 1
  // for it.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--file"},
      {"--file", f, "--folder", "x", "dump"},
      {"frobnicate"},
      {"--file", f, "get"},
      {"--file", f, "set", "key"},
      {"--file", f, "add-user", "alice", "password-on-the-command-line"},
      {"--file", f, "dump", "--admin"},
      {"--file", f, "get", "a", "--show-passwords"},
      {"--file", f, "--verbose", "dump"},
      {"--file", f, "set", "k", "-x"},
      {"--file", f, "set", "", "v"},
      {"--file", f, "set", "k", std::string(32, 'v')},
      {"--file", f, "set", std::string(32, 'k'), "v"},
      {"--file", f, "add-user", "two words"},
      {"--file", f, "add-user", "007"},
      {"--file", f, "add-user", std::string(32, 'n')},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    // A password is on offer, so the add-user cases are refused for their arguments and not for
    // want of a password.
    const toolRun run = runHere(args, "pw");
    EXPECT_EQ(run.status, 2);
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test.
    EXPECT_EQ(run.err.rfind("pendrel-prefs: ", 0), 0u) << run.err;
    // No case may create the store, not even an empty one, and so each case also starts without
    // it.
    EXPECT_FALSE(fs::exists(f));
  }
  const toolRun help = runHere({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("add-user NAME"), std::string::npos);
}

TEST_F(PrefsToolTest, FailuresExitOneAndChangeNothing) {
  const std::string f = file();
  // The store must exist first, because an absent file is a failure with its own message, covered
  // by the last case.
  ASSERT_EQ(runHere({"--file", f, "set", "a", "1"}).status, 0);
  const std::string before = readText(f);
  struct Case {
    std::vector<std::string> args;
    std::string password;
    std::string message;
  };
  const Case cases[] = {
      {{"--file", f, "get", "missing"}, "", "no entry missing"},
      {{"--file", f, "remove", "missing"}, "", "no entry missing"},
      {{"--file", f, "remove-user", "nobody"}, "", "no user nobody"},
      {{"--file", f, "add-user", "alice"}, "", "no password given"},
      {{"--file", f, "add-user", "alice"}, "0", "means no password"},
      {{"--file", f, "add-user", "alice"}, "0042", "must not start with 0"},
      {{"--file", f, "add-user", "alice"}, std::string(32, 'p'), "longer than 31"},
      {{"--file", (top_ / "absent").string(), "dump"}, "", "no preference file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const toolRun run = runHere(c.args, c.password);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // For the "absent" case this shows that the tool did not turn to the store in the same folder.
    EXPECT_EQ(readText(f), before);
  }
}

TEST_F(PrefsToolTest, AChangeWaitsWhilePendrelRunsWithTheFolderAndAReadDoesNot) {
  const std::string f = file();
  ASSERT_EQ(runHere({"--file", f, "set", "a", "1"}).status, 0);
  const std::string before = readText(f);
  {
    // The lock is held for this block alone; its end lets the same change succeed below.
    instanceLock running;  // what a running Pendrel holds
    ASSERT_EQ(running.acquire(top_, instanceLockFileName), instanceLock::outcome::acquired);
    // The lock belongs to the folder, so a change must be refused whether the store is named by
    // --file, through its parent folder, or by --folder.
    for (const std::vector<std::string>& change :
         {std::vector<std::string>{"--file", f, "set", "a", "2"}, {"--file", f, "remove", "a"},
          {"--folder", top_.string(), "remove-user", "alice"}}) {
      const toolRun run = runHere(change, "secret");
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("Pendrel is running with the preferences folder " + top_.string()), std::string::npos)
          << run.err;
      EXPECT_EQ(readText(f), before);
    }
    EXPECT_EQ(runHere({"--file", f, "get", "a"}).out, "1\n");
  }
  EXPECT_EQ(runHere({"--file", f, "set", "a", "2"}).status, 0);
  EXPECT_EQ(runHere({"--file", f, "get", "a"}).out, "2\n");
}

TEST_F(PrefsToolTest, DamagedFileIsReportedAndNotRewritten) {
  const std::string f = file();
  ASSERT_EQ(runHere({"--file", f, "set", "a", "1"}).status, 0);
  ASSERT_EQ(runHere({"--file", f, "set", "b", "2"}).status, 0);
  // Keeps 106 bytes: entry a is still whole, while b is cut off partway, so dump lists a alone.
  fs::resize_file(f, 66 + 40);
  const std::string damaged = readText(f);
  const toolRun dumped = runHere({"--file", f, "dump"});
  EXPECT_EQ(dumped.status, 0);
  EXPECT_EQ(dumped.out, "number\ta\t1\n");
  EXPECT_NE(dumped.err.find("is damaged: its length is not a whole number of records."), std::string::npos)
      << dumped.err;
  // The one entry is the store itself, so this also rules out a temporary or lock file left behind
  // by the two set commands.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(f).parent_path()), fs::directory_iterator()), 1)
      << "no copy kept by a tool that never writes the file";
  // Writing now would save what could still be read and lose the rest for good, so the change is
  // refused and the bytes must stay as they are.
  const toolRun set = runHere({"--file", f, "set", "c", "3"});
  EXPECT_EQ(set.status, 1);
  EXPECT_NE(set.err.find("damaged"), std::string::npos);
  EXPECT_EQ(readText(f), damaged);
}

TEST_F(PrefsToolTest, HundredUsersAtMost) {
  const std::string f = file();
  {
    collectingReporter report;
    manualTickClock clock;
    appPreferences prefs(report, clock);
    prefs.setFolders(top_, "");
    shareUsersTable users;
    // Fills slots 0 to maxShareUsers - 1 with u0, u1 and so on through the table itself, which is
    // far quicker than one tool run per user.
    for (int i = 0; i < maxShareUsers; ++i) users.insertUser(i, ("u" + std::to_string(i)).c_str(), "pw", 0, 0);
    users.saveToPrefs(prefs);
    ASSERT_TRUE(prefs.savePrefsToFile("prefs.bin"));
  }
  const toolRun full = runHere({"--file", f, "add-user", "extra"}, "pw");
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("already 100 users"), std::string::npos);
  // u5 already has a slot, so the limit does not apply to it.
  EXPECT_EQ(runHere({"--file", f, "add-user", "u5"}, "new").status, 0);  // replacing still works
}

}  // namespace
}  // namespace pendrel
