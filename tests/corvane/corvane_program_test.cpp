// corvane-server as a program: its command line, add-user with the password on standard
// input, and a login against the running binary.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/service_port.h"
#include "tools/viewer/rendezvous_viewer.h"

namespace pendrel {
namespace {

using testsupport::childProcess;

// Each test gets a new folder under /tmp for its database and captured output, so no accounts
// carry over. The binary is started in two ways: run() passes an argument vector through
// childProcess and keeps the output for output() to read, while addUser() goes through a shell
// pipe so that it can feed standard input. The tests then tell outcomes apart by exit code, and
// the last one leaves a server running and logs in to it.
class program : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/corvane-program-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    folder = pattern;
    database = folder + "/accounts.db";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  int run(const std::vector<std::string>& args, const std::string& log = "") {
    childProcess child;
    if (!child.start(CORVANE_SERVER_PATH, args, {}, log.empty() ? folder + "/out.txt" : log)) return -1;
    const int status = child.waitForExit(10000);
    // WEXITSTATUS means something only after WIFEXITED. A wait that fails or a death by signal
    // becomes -1, which no test expects.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output() const {
    std::ifstream in(folder + "/out.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // add-user with password as its standard input (the folder's path is plain, so the
  // shell line needs no quoting beyond what it has).
  int addUser(const std::string& name, const std::string& password, const std::string& extra = "") {
    const std::string command = std::string(CORVANE_SERVER_PATH) + " add-user " + name + " --database '" + database +
                                "' " + extra + " >/dev/null 2>&1";
    FILE* pipe = ::popen(command.c_str(), "w");
    if (!pipe) return -1;
    std::fputs((password + "\n").c_str(), pipe);
    // pclose closes the pipe, which ends the program's input, and then waits for it to exit.
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string folder;
  std::string database;
};

TEST_F(program, HelpVersionAndBadArguments) {
  EXPECT_EQ(0, run({"--help"}));
  EXPECT_NE(std::string::npos, output().find("add-user"));
  EXPECT_EQ(0, run({"--version"}));
  EXPECT_NE(std::string::npos, output().find("corvane-server"));
  // 70000 is above the highest port, 65535. Misuse of the command line gives 2, while add-user
  // gives 1 for an account it refuses.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--bogus"}, {"--port", "70000"}, {"--port"}, {"--listen", "not-an-address"},
        {"add-user"}, {"add-user", "alice", "--port", "5"}})
    EXPECT_EQ(2, run(bad)) << bad[0];
}

TEST_F(program, AddUserTakesThePasswordFromStandardInput) {
  EXPECT_EQ(0, addUser("alice", "s3cret"));
  EXPECT_EQ(1, addUser("ALICE", "other"));  // names do not differ by case alone
  EXPECT_EQ(1, addUser("bob", ""));         // no password
  // The shell line does not quote the name, so the program receives "bad" and "name" as two
  // arguments.
  EXPECT_EQ(2, addUser("bad name", "pw"));
  struct stat info {};
  ASSERT_EQ(0, ::stat(database.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
}

TEST_F(program, ServesALoginAndStopsOnTerm) {
  ASSERT_EQ(0, addUser("alice", "s3cret"));
  const std::string log = folder + "/server.txt";
  childProcess server;
  // Port 0 lets the system pick a free port, which is then read back from the server's log.
  ASSERT_TRUE(server.start(CORVANE_SERVER_PATH, {"--listen", "127.0.0.1", "--port", "0", "--database", database}, {}, log));
  const int port = testsupport::waitForServicePort(log, 4000);
  ASSERT_GT(port, 0);

  monotonicTickClock clock;
  collectingReporter reports;
  rendezvousViewer alice(clock, reports);
  ASSERT_TRUE(alice.login("127.0.0.1", port, "alice", "s3cret"));
  // With 500 microseconds of sleep a round, 5000 rounds allow at least 2.5 seconds for the login.
  for (int round = 0; round < 5000 && alice.phase() != rendezvousPhase::loggedIn; ++round) {
    alice.poll();
    ::usleep(500);
  }
  EXPECT_EQ(rendezvousPhase::loggedIn, alice.phase());
  EXPECT_TRUE(alice.serviceProven());
  EXPECT_EQ(0, server.stop(5000));
}

}  // namespace
}  // namespace pendrel
