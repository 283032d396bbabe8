/*
 * Checks childProcess against real sh and sleep processes: exit status and stop() first, then the
 * kernel's parent-death signal. The second test needs an extra process between itself and sleep,
 * since it must kill the starter and live to look.
 */
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace pendrel::testsupport {
namespace {

TEST(ChildProcess, ReportsExitStatusAndStopsByPid) {
  childProcess quick;
  ASSERT_TRUE(quick.start("sh", {"-c", "exit 3"}));
  const int status = quick.waitForExit(5000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);

  childProcess sleeper;
  ASSERT_TRUE(sleeper.start("sleep", {"60"}));
  EXPECT_TRUE(sleeper.running());
  const int stopped = sleeper.stop(2000);
  // sleep leaves SIGTERM at its default action, so the wait status reports a signal, not an exit
  // code.
  EXPECT_TRUE(WIFSIGNALED(stopped));
  EXPECT_FALSE(sleeper.running());
}

TEST(ChildProcess, DiesWithTheProcessThatStartedIt) {
  // A test process killed by a time-out must not leave its servers behind.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    childProcess sleeper;
    sleeper.start("sleep", {"60"});
    const pid_t child = sleeper.pid();
    if (write(report[1], &child, sizeof child) != sizeof child) _exit(1);
    pause();  // killed below, without running any destructor
    _exit(0);
  }
  pid_t sleeper = -1;
  ASSERT_EQ(read(report[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
  ASSERT_GT(sleeper, 0);
  kill(test, SIGKILL);
  waitpid(test, nullptr, 0);
  bool gone = false;
  for (int waited = 0; waited < 5000 && !gone; waited += 20) {
    // Signal 0 only tests whether the pid exists; an ended process counts until its new parent
    // reaps it, hence the polling.
    gone = kill(sleeper, 0) != 0;
    if (!gone) usleep(20000);
  }
  EXPECT_TRUE(gone);
  close(report[0]);
  close(report[1]);
}

}  // namespace
}  // namespace pendrel::testsupport
