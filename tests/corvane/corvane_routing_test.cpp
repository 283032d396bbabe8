// What the service passes between users: friends and presence, instant messages with the
// echo and the sender's copy, typing notices, rooms with text and shapes, the port test;
// and what it does with clients that send nonsense or do not read.

#include "foundation/packing.h"
#include "tests/corvane/service_fixture.h"

namespace pendrel::testing {
namespace {

using routing = serviceFixture;

// Calls on a viewer only send a request, and the answer arrives while pumping. Each change is
// therefore awaited by the size of the list before an entry is indexed.
TEST_F(routing, FriendsAndPresenceFollowLoginsAndPersist) {
  addAccount("alice", "secret");
  addAccount("bob", "secret");
  addAccount("cy", "secret");
  startService();
  rendezvousViewer& alice = loggedIn("alice");
  EXPECT_TRUE(alice.friends().empty());

  alice.addFriend("bob");
  ASSERT_TRUE(pumpUntil([&] { return alice.friends().size() == 1; }));
  EXPECT_EQ("bob", alice.friends()[0].name);
  EXPECT_EQ(0, alice.friends()[0].online);
  alice.addFriend("CY");  // the stored spelling comes back
  ASSERT_TRUE(pumpUntil([&] { return alice.friends().size() == 2; }));
  EXPECT_EQ("cy", alice.friends()[0].name);
  // No such account exists. Waiting for the service's text shows that the request has been
  // answered, so the unchanged size below means something.
  alice.addFriend("ghost");
  ASSERT_TRUE(pumpUntil([&] { return alice.hasNote(serviceTextType); }));
  EXPECT_EQ(2u, alice.friends().size());

  rendezvousViewer& bob = loggedIn("bob");
  // New friends go to the front, so bob, added before cy, is now at index 1.
  ASSERT_TRUE(pumpUntil([&] { return alice.friends()[1].online == 1; }));
  bob.logout();
  ASSERT_TRUE(pumpUntil([&] { return alice.friends()[1].online == 0; }));

  alice.removeFriend("cy");
  ASSERT_TRUE(pumpUntil([&] { return alice.friends().size() == 1; }));
  alice.logout();
  // Another run of the service on the same database: the friend is still there.
  startService();
  // The list is checked without further pumping, so it must have arrived by the time loggedIn
  // returns.
  rendezvousViewer& again = loggedIn("alice");
  ASSERT_EQ(1u, again.friends().size());
  EXPECT_EQ("bob", again.friends()[0].name);
}

// This works on the store directly, with no service running. The limit is an argument of
// addFriend, so every call here passes 100.
TEST_F(routing, FriendLimitIsOneHundred) {
  addAccount("owner", "secret");
  for (int i = 0; i < 101; ++i) addAccount("f" + std::to_string(i), "pw");
  for (int i = 0; i < 100; ++i) ASSERT_EQ(storeResult::done, store->addFriend("owner", "f" + std::to_string(i), 100));
  // f100 has an account, so the refusal can only come from the limit: f0 to f99 already fill the
  // 100 places.
  EXPECT_EQ(storeResult::full, store->addFriend("owner", "f100", 100));
  // The list is full, yet a friend already on it gives exists and not full. F7 also shows that the
  // match ignores case.
  EXPECT_EQ(storeResult::exists, store->addFriend("owner", "F7", 100));
  EXPECT_EQ("f99", store->friendsOf("owner").front());  // newest first
}

TEST_F(routing, InstantMessagesAreDeliveredCopiedAndEchoed) {
  addAccount("alice", "secret");
  addAccount("bob", "secret");
  startService();
  rendezvousViewer& alice = loggedIn("alice");
  rendezvousViewer& bob = loggedIn("bob");
  alice.sendInstantMessage("BOB", "hello <b>bob</b>");
  // The delivery and the copy go to different clients and may arrive in either order, so both are
  // awaited before either is read.
  ASSERT_TRUE(pumpUntil([&] { return bob.hasNote(instantMessageDeliveryType) && alice.hasNote(instantMessageCopyType); }));
  EXPECT_EQ("alice", notesOf(bob, instantMessageDeliveryType)[0].name);
  // The markup must arrive exactly as it was sent, without escaping.
  EXPECT_EQ("hello <b>bob</b>", notesOf(bob, instantMessageDeliveryType)[0].text);
  EXPECT_EQ("bob", notesOf(alice, instantMessageCopyType)[0].name);  // the stored spelling
  EXPECT_EQ("hello <b>bob</b>", notesOf(alice, instantMessageCopyType)[0].text);
  // The echo is seen through the service's counter and can come after the delivery, hence another
  // wait.
  EXPECT_TRUE(pumpUntil([&] { return service->counters().echoes == 1; }));

  bob.sendInstantMessage("alice", "hi back");
  ASSERT_TRUE(pumpUntil([&] { return alice.hasNote(instantMessageDeliveryType); }));
  bob.sendTyping("alice");
  ASSERT_TRUE(pumpUntil([&] { return alice.hasNote(friendIsTypingType); }));
  EXPECT_EQ("bob", notesOf(alice, friendIsTypingType)[0].name);

  bob.logout();
  // The service has to notice the logout first, or the next message could still be taken as one
  // for an online user.
  pumpUntil([&] { return !service->isOnline("bob"); });
  alice.sendInstantMessage("bob", "are you there?");
  ASSERT_TRUE(pumpUntil([&] { return alice.hasNote(serviceTextType); }));
  EXPECT_NE(std::string::npos, notesOf(alice, serviceTextType)[0].text.find("not online"));
  // Notes accumulate, so the one copy is that of the first message: a message that could not be
  // delivered yields none.
  EXPECT_EQ(1u, notesOf(alice, instantMessageCopyType).size());
}

TEST_F(routing, RoomsCarryMembersTextAndShapes) {
  addAccount("alice", "secret");
  addAccount("bob", "secret");
  startService();
  rendezvousViewer& alice = loggedIn("alice");
  rendezvousViewer& bob = loggedIn("bob");
  alice.createRoom("Lobby");
  alice.createRoom("attic");
  alice.createRoom("lobby");  // the same room
  alice.requestRooms();
  // Three requests make two rooms, because "lobby" differs from "Lobby" only in case and the first
  // spelling is kept.
  ASSERT_TRUE(pumpUntil([&] { return alice.rooms().size() == 2; }));
  EXPECT_EQ("attic", alice.rooms()[0].name);
  EXPECT_EQ("Lobby", alice.rooms()[1].name);

  alice.enterRoom("lobby");
  ASSERT_TRUE(pumpUntil([&] { return alice.currentRoom() == "Lobby"; }));
  bob.enterRoom("Lobby");
  ASSERT_TRUE(pumpUntil([&] { return bob.currentRoom() == "Lobby" && alice.roomMembers().size() == 2; }));
  // Members are listed newest first: alice entered before bob. The same order is expected in both
  // viewers.
  EXPECT_EQ((std::vector<std::string>{"bob", "alice"}), bob.roomMembers());
  EXPECT_EQ("bob", alice.roomMembers()[0]);

  bob.sendRoomText("hi all\n");
  // Text comes back to its sender as well, unlike the shapes further down.
  ASSERT_TRUE(pumpUntil([&] { return alice.roomTranscript().size() == 1 && bob.roomTranscript().size() == 1; }));
  EXPECT_EQ("bob", alice.roomTranscript()[0].user);
  EXPECT_EQ("hi all\n", bob.roomTranscript()[0].text);

  const uint8_t shape[] = {1, 2, 3, 0, 5};
  alice.sendRoomShape(9, 0, shape, sizeof shape);
  ASSERT_TRUE(pumpUntil([&] { return bob.hasNote(varerOrudShapeType); }));
  // The shape has a zero byte in the middle. Building the string with an explicit length compares
  // all five bytes and would show data cut at the zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(shape), sizeof shape), notesOf(bob, varerOrudShapeType)[0].text);
  // An absence cannot be waited for, so 50 rounds give a wrongly sent copy time to arrive.
  pumpTimes(50);
  EXPECT_FALSE(alice.hasNote(varerOrudShapeType));  // the drawer has it already

  alice.requestRooms();
  // The first request already left one list note, so a second one marks the fresh answer.
  pumpUntil([&] { return notesOf(alice, roomListType).size() == 2; });
  EXPECT_EQ(2, alice.rooms()[1].users);

  bob.leaveRoom();
  ASSERT_TRUE(pumpUntil([&] { return bob.currentRoom().empty() && alice.roomMembers().size() == 1; }));
  // Text for a room one is not in goes nowhere.
  bob.sendRaw(std::vector<uint8_t>{roomTextType, 'L', 'o', 'b', 'b', 'y', 0, 'x', 0}.data(), 9);
  pumpTimes(50);
  EXPECT_EQ(1u, alice.roomTranscript().size());
  // A member that drops out is seen leaving.
  alice.enterRoom("attic");
  bob.enterRoom("attic");
  // alice was alone in Lobby after bob left it, so two members can only mean that both are now in
  // attic.
  ASSERT_TRUE(pumpUntil([&] { return alice.roomMembers().size() == 2; }));
  bob.logout();
  EXPECT_TRUE(pumpUntil([&] { return alice.roomMembers().size() == 1; }));
}

// A program on the tested port that answers "PortTest" the way Pendrel does.
struct portTestListener {
  // The callback runs after the constructor has returned, so it takes answers by value. It also
  // holds this, so the listener must stay at the same address while its server is in use.
  portTestListener(tickClock& clock, reporter& report, bool answers) : server(clock, report) {
    // 0x7F000001 is 127.0.0.1.
    server.setListenAddress(0x7F000001);
    server.streamListen("PortTest", 200, 200, [this, answers](streamInfo* stream, const char*) {
      if (!answers) return;
      uint8_t message[32];
      // length is both the write position and the size: each stuff call moves it on, and the final
      // value is what gets sent.
      int32_t length = 0;
      stuffChar(message, &length, 1);
      stuffString(message, &length, "QWERTY");
      server.sendMessageG(stream, 10, length, message);
    });
    server.startServer(0);
  }
  streamServer server;
};

TEST_F(routing, PortTestPassesAgainstARealListenerAndFailsOtherwise) {
  addAccount("alice", "secret");
  startService();
  rendezvousViewer& alice = loggedIn("alice");

  portTestListener listener(clock, reports, true);
  alice.testPort(listener.server.listeningPort());
  // The condition also polls the listener, which has to take the stream and answer while the
  // service waits for it.
  ASSERT_TRUE(pumpUntil([&] {
    listener.server.poll();
    return alice.hasNote(portTestResultType);
  }));
  EXPECT_EQ(1, notesOf(alice, portTestResultType)[0].value);
  EXPECT_EQ("QWERTY", notesOf(alice, portTestResultType)[0].text);

  // Nothing listening: refused at once.
  const int closedPort = listener.server.listeningPort();
  // The port is read before the endpoint closes, which leaves a number that had a listener a
  // moment ago and now has none.
  listener.server.CloseEndpointL();
  alice.testPort(closedPort);
  ASSERT_TRUE(pumpUntil([&] { return notesOf(alice, portTestResultType).size() == 2; }));
  EXPECT_EQ(0, notesOf(alice, portTestResultType)[1].value);
  EXPECT_EQ("", notesOf(alice, portTestResultType)[1].text);

  // A listener that opens the stream but never says anything: failed after the time-out.
  portTestListener silent(clock, reports, false);
  alice.testPort(silent.server.listeningPort());
  pumpTimes(100);
  // Silence is not yet a failure: before the time-out only the two earlier results are there.
  EXPECT_EQ(2u, notesOf(alice, portTestResultType).size());
  // Moving the test's clock past the limit brings on the time-out without a real wait.
  advance(settings.portTestTimeout + 10);
  ASSERT_TRUE(pumpUntil([&] {
    silent.server.poll();
    return notesOf(alice, portTestResultType).size() == 3;
  }));
  EXPECT_EQ(0, notesOf(alice, portTestResultType)[2].value);
}

TEST_F(routing, MalformedMessagesAreRefusedWithoutDisturbingAnyone) {
  addAccount("alice", "secret");
  addAccount("mallory", "secret");
  startService();
  rendezvousViewer& alice = loggedIn("alice");
  rendezvousViewer& mallory = loggedIn("mallory");
  const std::string longText(1200, 'x');
  std::vector<std::vector<uint8_t>> junk = {
      {},                                     // nothing at all
      {sendInstantMessageType},                   // no fields
      {sendInstantMessageType, 'a', 'l'},         // unterminated
      {addRemoveBuddyType, 'x', 0},           // missing byte
      {varerOrudAddShapeType, 'L', 0, 0, 0},  // cut in a long
      {portTestTestPortType, 0, 0},
      {tryConnectingToShareType, 'a', 0, 0, 0, 0, 1},
      {versionNumberType, 0, 21, 4},          // out of its phase
      {loginResponseType, 'a', 0, 'b', 0}, // out of its phase
      {255, 1, 2, 3},                         // not a type
  };
  std::vector<uint8_t> longString{serviceTextType};  // a string over 999 characters, type 2
  longString[0] = sendInstantMessageType;
  longString.insert(longString.end(), {'a', 'l', 'i', 'c', 'e', 0});
  // The text is properly terminated, so its 1200 characters are the only reason to refuse it.
  longString.insert(longString.end(), longText.begin(), longText.end());
  longString.push_back(0);
  junk.push_back(longString);
  // The count is taken relative to this value, as messages may have been refused earlier.
  const uint64_t refusedBefore = service->counters().messagesRefused;
  for (const auto& message : junk) mallory.sendRaw(message.data(), static_cast<int32_t>(message.size()));
  pumpUntil([&] { return service->counters().messagesRefused >= refusedBefore + junk.size(); });
  // The wait above stops at "at least", while this asks for the exact number: each bad message
  // counts once, and the empty one counts too.
  EXPECT_EQ(refusedBefore + junk.size(), service->counters().messagesRefused);
  EXPECT_FALSE(alice.hasNote(instantMessageDeliveryType));

  // Both are still served.
  mallory.sendInstantMessage("alice", "sorry");
  ASSERT_TRUE(pumpUntil([&] { return alice.hasNote(instantMessageDeliveryType); }));
  EXPECT_EQ(rendezvousPhase::loggedIn, mallory.phase());

  // A frame larger than the service takes closes only the sender.
  std::vector<uint8_t> huge(60000, 'z');
  // The first byte is a real type, so it is the size of the frame that matters here.
  huge[0] = sendInstantMessageType;
  mallory.sendRaw(huge.data(), static_cast<int32_t>(huge.size()));
  ASSERT_TRUE(pumpUntil([&] { return mallory.phase() == rendezvousPhase::closed; }));
  alice.requestRooms();
  EXPECT_TRUE(pumpUntil([&] { return alice.hasNote(roomListType); }));
}

TEST_F(routing, ClientThatDoesNotReadIsBoundedAndClosed) {
  // Both limits are set before startService and kept small, so that the queue overflows within the
  // loop below.
  settings.queueLimit = 32 * 1024;
  settings.socketSendBuffer = 16 * 1024;
  addAccount("alice", "secret");
  addAccount("sloth", "secret");
  startService();
  rendezvousViewer& alice = loggedIn("alice");
  rendezvousViewer& sloth = loggedIn("sloth");
  // sloth stops reading; its receive window fills, then the service's queue for it.
  pausedViewers.push_back(&sloth);
  const std::string text(500, 'm');
  // 4000 messages of 500 characters come to about 2 MB, far above the two limits together. The
  // count only keeps a failing test from running forever.
  for (int i = 0; i < 4000 && service->counters().clientsOverQueue == 0; ++i) {
    alice.sendInstantMessage("sloth", text.c_str());
    pump();
  }
  // Exactly one: alice gets a copy of her own messages but keeps reading, so her queue must stay
  // within the same limit.
  EXPECT_EQ(1u, service->counters().clientsOverQueue);
  ASSERT_TRUE(pumpUntil([&] { return !service->isOnline("sloth"); }));
  // alice is untouched and still served.
  EXPECT_EQ(rendezvousPhase::loggedIn, alice.phase());
  alice.requestRooms();
  EXPECT_TRUE(pumpUntil([&] { return alice.hasNote(roomListType); }));
}

}  // namespace
}  // namespace pendrel::testing
