// Accounts and the login: creation, the mutual proof and the keys it leaves, wrong
// passwords and their slow-down, the forced change, changing a password and "logged in
// elsewhere".

#include <sys/stat.h>

#include "tests/corvane/service_fixture.h"

namespace pendrel::testing {
namespace {

using login = serviceFixture;

TEST_F(login, CreatedAccountLogsInWithProofBothWaysAndPasswordKeys) {
  startService();
  rendezvousViewer& maker = newViewer();
  maker.createAccount("127.0.0.1", port(), "alice", "open sesame");
  ASSERT_TRUE(pumpUntil([&] { return maker.phase() == rendezvousPhase::created; }));
  ASSERT_EQ(1u, notesOf(maker, createNewUserResultType).size());
  EXPECT_EQ(1, notesOf(maker, createNewUserResultType)[0].value);

  // A taken name is refused with a text first, then 149 with 0.
  rendezvousViewer& again = newViewer();
  // Names are compared without regard to case: "ALICE" collides with "alice".
  again.createAccount("127.0.0.1", port(), "ALICE", "other");
  ASSERT_TRUE(pumpUntil([&] { return again.hasNote(createNewUserResultType); }));
  EXPECT_EQ(0, notesOf(again, createNewUserResultType)[0].value);
  // No further wait is needed: the text is sent ahead of the result that has just been seen.
  ASSERT_FALSE(notesOf(again, serviceTextType).empty());
  EXPECT_NE(std::string::npos, notesOf(again, serviceTextType)[0].text.find("already taken"));

  rendezvousViewer& alice = loggedIn("alice", "open sesame");
  EXPECT_TRUE(alice.serviceProven());
  EXPECT_TRUE(alice.streamKeysAreThePassword());
  EXPECT_EQ("127.0.0.1", alice.publicAddress());
  EXPECT_GT(alice.clientId(), 0);
  // Messages still flow under the password keys both ways.
  alice.requestRooms();
  // An answer to the request shows that both directions still decrypt after the change of keys;
  // the flag checked above tells only about the viewer's side.
  EXPECT_TRUE(pumpUntil([&] { return alice.hasNote(roomListType); }));
  EXPECT_TRUE(service->isOnline("alice"));
}

TEST_F(login, DatabaseIsPrivateToTheServiceUser) {
  struct stat info {};
  // No service is started, so the file already has to exist, with these rights, once the fixture
  // is set up. The mask drops the file type bits; 0600 leaves group and others without access.
  ASSERT_EQ(0, ::stat(databasePath.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
}

TEST_F(login, WrongPasswordsAreRejectedOnTheSameChallengeAndTheThirdCloses) {
  addAccount("bob", "right");
  startService();
  rendezvousViewer& bob = newViewer();
  bob.login("127.0.0.1", port(), "bob", "wrong");
  ASSERT_TRUE(pumpUntil([&] { return bob.rejections() == 1; }));
  // The service keeps its challenge: the next password answers it on the same connection.
  bob.loginAgain("right");
  ASSERT_TRUE(pumpUntil([&] { return bob.phase() == rendezvousPhase::loggedIn; }));

  rendezvousViewer& guesser = newViewer();
  guesser.login("127.0.0.1", port(), "bob", "one");
  ASSERT_TRUE(pumpUntil([&] { return guesser.rejections() == 1; }));
  guesser.loginAgain("two");
  ASSERT_TRUE(pumpUntil([&] { return guesser.rejections() == 2; }));
  guesser.loginAgain("three");
  // The third rejection is still delivered before the connection closes, so the count is 3 and not
  // 2.
  ASSERT_TRUE(pumpUntil([&] { return guesser.phase() == rendezvousPhase::closed; }));
  EXPECT_EQ(3, guesser.rejections());
  // An unknown name is refused the same way.
  rendezvousViewer& stranger = newViewer();
  stranger.login("127.0.0.1", port(), "nobody", "x");
  ASSERT_TRUE(pumpUntil([&] { return stranger.rejections() == 1; }));
  // Failed logins under bob's name do not disturb the session he already has.
  EXPECT_TRUE(service->isOnline("bob"));
}

TEST_F(login, GuessingIsSlowedPerAccountWithoutLockingOutTheUser) {
  addAccount("carol", "right");
  startService();
  // Three free failures (on fresh connections), then the verdict on the fourth waits.
  for (int attempt = 0; attempt < 3; ++attempt) {
    rendezvousViewer& guesser = newViewer();
    guesser.login("127.0.0.1", port(), "carol", "guess");
    ASSERT_TRUE(pumpUntil([&] { return guesser.rejections() == 1; })) << attempt;
  }
  rendezvousViewer& fourth = newViewer();
  fourth.login("127.0.0.1", port(), "carol", "guess");
  // Gives the service ample time to answer while the waiting period has not yet passed; no
  // rejection after that means the verdict is being held back.
  pumpTimes(300);
  EXPECT_EQ(0, fourth.rejections()) << "the fourth verdict should wait";
  advance(settings.accountGuesses.firstWait);
  ASSERT_TRUE(pumpUntil([&] { return fourth.rejections() == 1; }));

  // The real user waits too, but only that long: then the right password gets in.
  rendezvousViewer& carol = newViewer();
  carol.login("127.0.0.1", port(), "carol", "right");
  pumpTimes(300);
  EXPECT_NE(rendezvousPhase::loggedIn, carol.phase());
  // Twice the first wait is enough even after the fourth failure.
  advance(2 * settings.accountGuesses.firstWait);
  ASSERT_TRUE(pumpUntil([&] { return carol.phase() == rendezvousPhase::loggedIn; }));

  // Another account from the same address is not held back.
  addAccount("dave", "pw");
  rendezvousViewer& dave = loggedIn("dave", "pw");
  EXPECT_EQ(rendezvousPhase::loggedIn, dave.phase());
}

TEST_F(login, GuessingIsSlowedPerAddressAcrossAccounts) {
  // Settings are changed before startService so that the service starts with them. One failure for
  // each account stays below the three that an account has free, so the wait of the third guess
  // can only come from the address.
  settings.addressGuesses.freeFailures = 2;
  for (const char* name : {"u1", "u2", "u3", "u4"}) addAccount(name, "pw");
  startService();
  for (const char* name : {"u1", "u2"}) {
    rendezvousViewer& guesser = newViewer();
    guesser.login("127.0.0.1", port(), name, "guess");
    ASSERT_TRUE(pumpUntil([&] { return guesser.rejections() == 1; })) << name;
  }
  rendezvousViewer& third = newViewer();
  third.login("127.0.0.1", port(), "u3", "guess");
  pumpTimes(300);
  EXPECT_EQ(0, third.rejections());
  advance(settings.addressGuesses.firstWait);
  EXPECT_TRUE(pumpUntil([&] { return third.rejections() == 1; }));
}

TEST_F(login, TemporaryPasswordMustBeChangedAndChangesNeedTheCurrentOne) {
  // The last argument marks the password as temporary, which makes the service ask for a new one
  // after the login.
  addAccount("erin", "temp", true);
  startService();
  rendezvousViewer& erin = loggedIn("erin", "temp");
  ASSERT_TRUE(erin.hasNote(forceNewPasswordType));
  // The current password need not be checked first here, because the service itself demanded the
  // change.
  ASSERT_TRUE(erin.changePassword("chosen"));
  // The test waits for no particular reply to the change, so it just pumps for a while before
  // looking into the store.
  pumpTimes(200);
  EXPECT_TRUE(erin.streamKeysAreThePassword());
  EXPECT_EQ("chosen", store->findAccount("erin")->password);
  EXPECT_FALSE(store->findAccount("erin")->mustChangePassword);

  // Later changes: 28 must say yes first; a wrong current password says no.
  EXPECT_FALSE(erin.changePassword("sneaky"));  // the library does not even try
  // Since the viewer refuses by itself, the message is built by hand to test the service's own
  // check: the type byte, the text and a closing zero.
  const uint8_t sneaky[] = {changeUserPasswordType, 's', 'n', 'e', 'a', 'k', 'y', 0};
  erin.sendRaw(sneaky, sizeof sneaky);
  pumpUntil([&] { return erin.hasNote(serviceTextType); });
  EXPECT_EQ("chosen", store->findAccount("erin")->password);
  erin.checkPassword("nope");
  ASSERT_TRUE(pumpUntil([&] { return erin.hasNote(currentPasswordResultType); }));
  EXPECT_EQ(0, notesOf(erin, currentPasswordResultType).back().value);
  erin.checkPassword("chosen");
  // hasNote is already true from the first answer, so the second one has to be awaited by count.
  ASSERT_TRUE(pumpUntil([&] { return notesOf(erin, currentPasswordResultType).size() == 2; }));
  EXPECT_EQ(1, notesOf(erin, currentPasswordResultType).back().value);
  ASSERT_TRUE(erin.changePassword("newest"));
  pumpTimes(200);
  EXPECT_EQ("newest", store->findAccount("erin")->password);
  EXPECT_TRUE(erin.streamKeysAreThePassword());
  // The keys have changed again with the password, and a request that is answered shows that both
  // ends switched together.
  erin.requestRooms();
  EXPECT_TRUE(pumpUntil([&] { return erin.hasNote(roomListType); }));

  erin.logout();
  rendezvousViewer& back = loggedIn("erin", "newest");
  EXPECT_FALSE(back.hasNote(forceNewPasswordType));
}

TEST_F(login, LoggedInElsewhereIsAskedAndTheOtherLocationClosed) {
  addAccount("frank", "pw");
  startService();
  rendezvousViewer& first = loggedIn("frank", "pw");
  rendezvousViewer& second = newViewer();
  second.login("127.0.0.1", port(), "frank", "pw");
  ASSERT_TRUE(pumpUntil([&] { return second.hasNote(loggedInElsewhereType); }));
  // The second login is held until the question is answered, and the first session stays untouched
  // meanwhile.
  EXPECT_NE(rendezvousPhase::loggedIn, second.phase());
  EXPECT_EQ(rendezvousPhase::loggedIn, first.phase());
  second.logOffElsewhere();
  ASSERT_TRUE(pumpUntil([&] { return second.phase() == rendezvousPhase::loggedIn; }));
  ASSERT_TRUE(pumpUntil([&] { return first.phase() == rendezvousPhase::closed; }));
  EXPECT_TRUE(first.hasNote(closeConnectionType));
  EXPECT_TRUE(service->isOnline("frank"));
  // The account counts once: the new session has taken the place of the old one.
  EXPECT_EQ(1u, service->onlineCount());

  // A client that logs in again by itself answers at once.
  rendezvousViewerSettings automatic;
  // With this set, the viewer answers the question itself, so loggedIn succeeds without a call to
  // logOffElsewhere, and it is now the second session that is closed.
  automatic.logOffElsewhere = true;
  rendezvousViewer& third = loggedIn("frank", "pw", automatic);
  EXPECT_EQ(rendezvousPhase::loggedIn, third.phase());
  EXPECT_TRUE(pumpUntil([&] { return second.phase() == rendezvousPhase::closed; }));
}

TEST_F(login, ConnectionsThatDoNotLogInAreClosedAfterTheTimeOut) {
  settings.loginTimeout = 600;
  addAccount("gina", "pw");
  startService();
  rendezvousViewer& gina = loggedIn("gina", "pw");
  rendezvousViewer& idle = newViewer();
  // A rejected password leaves the connection open but not logged in, which is the state the
  // time-out is meant for.
  idle.login("127.0.0.1", port(), "gina", "wrong");
  ASSERT_TRUE(pumpUntil([&] { return idle.rejections() == 1; }));
  // With a time-out of 600 this stops at 540, where the connection must still be open; the 120
  // added next bring it to 660, past the limit.
  advance(settings.loginTimeout - 60);
  EXPECT_EQ(rendezvousPhase::awaitingChallenge, idle.phase());
  advance(120);
  EXPECT_TRUE(pumpUntil([&] { return idle.phase() == rendezvousPhase::closed; }));
  // gina connected earlier than the idle viewer, yet logging in has freed her from the time-out.
  EXPECT_EQ(rendezvousPhase::loggedIn, gina.phase());
  EXPECT_TRUE(service->isOnline("gina"));
}

TEST_F(login, OldVersionIsRefusedWithAText) {
  startService();
  rendezvousViewer& old = newViewer();
  old.login("127.0.0.1", port(), "x", "y");
  // stream() is tested first because it can be null until the connection has been set up.
  ASSERT_TRUE(pumpUntil([&] { return old.stream() && old.stream()->connected && old.phase() != rendezvousPhase::connecting; }));
  // Replace the version the client sent by a second, older one: refused, since the phase moved on.
  const uint8_t older[] = {versionNumberType, 0, 20, 4};
  old.sendRaw(older, sizeof older);
  pumpTimes(100);
  EXPECT_GE(service->counters().messagesRefused, 1u);

  // A fresh connection that opens with the old version gets 23 and is closed.
  streamServer raw(clock, reports);
  streamInfo* stream = raw.connectToStreamNoWait("CorvaneClient", "127.0.0.1", port(), 200000, 200000);
  ASSERT_NE(nullptr, stream);
  std::vector<uint8_t> seen;
  // Only the first byte of each message is kept, which is its type.
  raw.streamAddChannel(stream, rendezvousChannel,
                       [&](streamInfo*, int, const uint8_t* data, int32_t length) { seen.push_back(data[0]); }, 0);
  bool sent = false;
  ASSERT_TRUE(pumpUntil([&] {
    // This condition runs many times: it drives the connection forward, sends the version once
    // when connected, guarded by sent, and polls raw so that the reply can arrive.
    if (stream->connected || raw.checkConnectionProgress(stream) == 1) {
      if (!sent) raw.sendMessageG(stream, rendezvousChannel, sizeof older, older);
      sent = true;
    }
    raw.poll();
    return !seen.empty();
  }));
  EXPECT_EQ(versionRefusedType, seen[0]);
}

}  // namespace
}  // namespace pendrel::testing
