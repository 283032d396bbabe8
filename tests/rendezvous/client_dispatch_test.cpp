// The client's dispatcher and tick on a service stream without a socket: what it answers,
// what it leaves to the tick, and that bad messages change nothing and keep the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/byte_reader.h"
#include "foundation/preferences.h"
#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "rendezvous/login_digest.h"
#include "rendezvous/rendezvous_client.h"
#include "rendezvous/rendezvous_messages.h"
#include "shell/toolkit/responder.h"

namespace pendrel {
namespace {

// Keeps what the client sent to the service.
class recordingRoute final : public relayRoute {
 public:
  // User and channel are ignored, as the client has one stream here. The bytes are copied so that
  // tests can read them after the call.
  int sendObjectDataToUser(int, int32_t length, const void* data) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    sent.emplace_back(bytes, bytes + length);
    return 0;
  }
  // The first byte of a message is its type. An empty message is listed as -1, so it still shows
  // up in a comparison and cannot pass for type 0.
  std::vector<int> types() const {
    std::vector<int> found;
    for (const auto& message : sent) found.push_back(message.empty() ? -1 : message[0]);
    return found;
  }
  std::vector<std::vector<uint8_t>> sent;
};

// Stands in for the desktop share that the client steers. It records what the client asks for, and
// the test sets the flags the client polls on its ticks, connecting and connected, to play the
// course of a connection.
class fakeShare final : public shareControl {
 public:
  bool offerShare(int port, const oneTimeCredentials& credentials) override {
    offeredPort = port;
    offered = credentials;
    ++offers;
    return true;
  }
  // The result says only whether the attempt began. Its outcome is read later through
  // connectingToViewer and sessionConnected.
  bool connectToViewer(const std::string& address, int port) override {
    reverseAddress = address;
    reversePort = port;
    return reverseStarts;
  }
  bool connectingToViewer() const override { return connecting; }
  bool sessionConnected() const override { return connected; }
  void restoreShare() override { ++restores; }

  int offers = 0, restores = 0, offeredPort = 0, reversePort = 0;
  oneTimeCredentials offered;
  std::string reverseAddress;
  bool reverseStarts = true, connecting = false, connected = false;
};

// Records what the client shows. A conversation line becomes one string of prefix, text and kind,
// such as "ann|hello|0", so a single comparison covers all three.
class recordingView final : public rendezvousView {
 public:
  void conversationLine(int32_t, const std::string& prefix, const std::string& text, lineKind kind) override {
    lines.push_back(prefix + "|" + text + "|" + std::to_string(int(kind)));
  }
  void friendsChanged() override { ++friendChanges; }
  void showFriendsWindow(const std::string& title) override { friendsTitle = title; }
  std::vector<std::string> lines;
  int friendChanges = 0;
  std::string friendsTitle;
};

// Runs the client on a stream whose outgoing messages land in route_. A test hands in a service
// message with deliver, then calls maintainClient where the client leaves the work to its tick,
// and reads the result from route_, view_, dialogs_ and share_.
class ClientDispatch : public ::testing::Test {
 protected:
  // services() is called while the members are being built, so everything it refers to has to be
  // declared above client_.
  ClientDispatch() : prefs_(report_, clock_), client_(services()) {
    client_.setView(&view_);
    stream_ = client_.server().makeRelayedStream(corvaneStreamName, serviceStreamSize, serviceStreamSize, &route_);
    client_.attachServiceStream(stream_);
    // Attaching the stream makes the client send at once; clearing lets a test count from an empty
    // list.
    route_.sent.clear();  // the version message
  }
  rendezvousServices services() {
    rendezvousServices made{clock_, report_, dialogs_, prefs_, &share_};
    return made;
  }
  void deliver(const std::vector<uint8_t>& message) {
    // Goes straight to the dispatcher and runs no tick, so a test can tell what the handler does
    // itself from what it leaves for later.
    client_.corvaneMessageCallBack(stream_, message.data(), int32_t(message.size()));
  }
  // Lets a pack function write into a buffer of the largest message size, then cuts the buffer to
  // the length it returned.
  template <class Pack>
  std::vector<uint8_t> packed(Pack pack) {
    std::vector<uint8_t> out(rendezvousLargestMessage);
    const int32_t length = pack(out.data(), int32_t(out.size()));
    EXPECT_GT(length, 0);
    // The check above does not stop the function, so a negative length must be raised to 0 here;
    // converted to size_t it would ask for an enormous vector.
    out.resize(size_t(std::max(length, 0)));
    return out;
  }
  // The first message the client sent to the service, read past its type.
  byteReader firstSentBody() {
    // Needs at least one sent message, so callers first assert on types().
    byteReader reader(route_.sent[0].data(), int32_t(route_.sent[0].size()));
    readRendezvousType(reader);
    return reader;
  }
  // Logs in as name/password: the challenge answered, accepted, the service's proof checked.
  void logIn(const char* name, const char* password) {
    // Plays the service's half of the login in its fixed order: challenge, acceptance, then the
    // proof the client asked for. It stops before the friends list, which is what completes the
    // login.
    client_.loginClicked(name, password, false);
    deliver(packed([](uint8_t* out, int32_t capacity) { return packServicePassWordChallenge(out, capacity, "ch-1"); }));
    deliver(packed([](uint8_t* out, int32_t capacity) {
      return packPassWordStatus(out, capacity, rendezvousDirection::toClient, true);
    }));
    // Once accepted, the client challenges the service in turn, and that challenge has to be the
    // last message sent.
    byteReader reader(route_.sent.back().data(), int32_t(route_.sent.back().size()));
    ASSERT_EQ(readRendezvousType(reader), loginChallengeType);
    nameAndTextFields challenge;
    ASSERT_TRUE(readClientPassWordChallenge(reader, challenge));
    uint8_t digest[16];
    // The proof is computed from the client's own challenge text with the name and password, so a
    // fixed digest would not do.
    rendezvousDigest(challenge.text, name, password, digest);
    deliver(packed([&](uint8_t* out, int32_t capacity) { return packServicePassWordResponse(out, capacity, digest); }));
  }

  manualTickClock clock_;
  collectingReporter report_;
  scriptedResponder dialogs_;
  appPreferences prefs_;
  fakeShare share_;
  recordingRoute route_;
  recordingView view_;
  rendezvousClient client_;
  streamInfo* stream_ = nullptr;
};

TEST_F(ClientDispatch, BadMessagesAreDroppedWithoutAnAnswerAndTheStreamStays) {
  const std::string longName(rendezvousStringLimit + 1, 'n');
  std::vector<uint8_t> overLongString = {uint8_t(instantMessageDeliveryType)};
  // Type, terminators and second string are all well formed; the one extra letter in the name is
  // the only thing wrong.
  overLongString.insert(overLongString.end(), longName.begin(), longName.end());
  overLongString.insert(overLongString.end(), {0, 'h', 'i', 0});
  // Two good strings, then more than the longest message of the type could hold.
  std::vector<uint8_t> overLongMessage = {uint8_t(instantMessageDeliveryType), 'a', 0, 'b', 0};
  // The message comes to 5 + 2 * rendezvousStringCapacity bytes, four more than a type byte and
  // two strings of full capacity.
  overLongMessage.insert(overLongMessage.end(), 2 * rendezvousStringCapacity, 'x');
  const std::vector<std::vector<uint8_t>> cases = {
      {},                                                     // empty
      {200},                                                  // unknown type
      {uint8_t(instantMessageDeliveryType), 'a', 'n', 'n'},   // no terminator
      {uint8_t(instantMessageDeliveryType), 'a', 0},          // second string missing
      {uint8_t(friendsListType), 0, 5, 'a', 0, 1},            // five friends promised, one given
      {uint8_t(roomListType), 0xFF, 0xFF},                    // a negative count
      {uint8_t(reverseConnectType), 'p', 0, 0, 0},            // port cut short
      {uint8_t(requestControlDesktopDeliveryType)},           // requester missing
      {uint8_t(loginResponseType)},                        // digest missing
      overLongString,
      overLongMessage,
  };
  // All cases go to the same client one after another, so a bad message that damaged its state
  // could also show in a later case.
  for (const auto& message : cases) deliver(message);
  // The tick would bring out anything a handler had wrongly stored for later.
  client_.maintainClient();
  EXPECT_TRUE(route_.sent.empty());
  EXPECT_TRUE(view_.lines.empty());
  EXPECT_EQ(view_.friendChanges, 0);
  EXPECT_TRUE(dialogs_.shown.empty());
  EXPECT_EQ(share_.offers, 0);
  EXPECT_EQ(client_.serviceStream(), stream_);
  EXPECT_FALSE(stream_->peerClosed);
}

TEST_F(ClientDispatch, AShapeDrawnInARoomGoesToTheServiceWhole) {
  logIn("ann", "secret");
  // sendRoomShape takes no room name; the "Lobby" expected below comes from the room entered here.
  deliver(packed([](uint8_t* out, int32_t capacity) { return packYouEnteredRoom(out, capacity, "Lobby", {"ann"}); }));
  // Drops the login messages, so that the shape is the first one firstSentBody reads.
  route_.sent.clear();
  const std::vector<uint8_t> shape{1, 2, 3, 4, 5, 6, 7, 8, 9};
  client_.sendRoomShape(7, 12, 1, shape.data(), int32_t(shape.size()));
  ASSERT_EQ(route_.types(), std::vector<int>{varerOrudAddShapeType});
  byteReader reader = firstSentBody();
  addShapeFields fields;
  ASSERT_TRUE(readVarerOrudAddShape(reader, fields));
  EXPECT_STREQ(fields.room, "Lobby");
  EXPECT_EQ(fields.clientId, 7);
  EXPECT_EQ(fields.shapeId, 12);
  // Asserted before the bytes are compared, because the length sets how far the next check reads.
  ASSERT_EQ(fields.length, int32_t(shape.size()));
  EXPECT_EQ(std::vector<uint8_t>(fields.shape, fields.shape + fields.length), shape);
}

TEST_F(ClientDispatch, AMessageIsShownAndEchoedAndTheServicesCopyIsTheUsersOwnLine) {
  // The user's own line is shown under the login name, so the login has to come first.
  logIn("ann", "secret");
  route_.sent.clear();
  // The text contains marks that a formatting step would change, so it shows that both the window
  // and the echo get it untouched.
  deliver(packed([](uint8_t* out, int32_t capacity) { return packInstantMessageDelivery(out, capacity, "bob", "@C1 50% %s"); }));
  deliver(packed([](uint8_t* out, int32_t capacity) { return packInstantMessageCopy(out, capacity, "bob", "hello"); }));
  ASSERT_EQ(view_.lines.size(), 2u);
  EXPECT_EQ(view_.lines[0], "bob|@C1 50% %s|1");  // as it came: the windows show plain text
  // Kind 1 marked the peer's line, kind 0 marks the user's own.
  EXPECT_EQ(view_.lines[1], "ann|hello|0");
  // Two messages came in and one echo went out: the service's copy is not echoed.
  ASSERT_EQ(route_.types(), std::vector<int>{sendInstantMessageEchoType});
  byteReader reader = firstSentBody();
  nameAndTextFields echo;
  ASSERT_TRUE(readInstantMessageEcho(reader, echo));
  EXPECT_STREQ(echo.name, "bob");
  EXPECT_STREQ(echo.text, "@C1 50% %s");
}

TEST_F(ClientDispatch, TheLoginProtectsPacketsOnlyAfterTheServiceProvedThePassword) {
  logIn("ann", "a-password-longer-than-16");
  client_.maintainClient();
  EXPECT_EQ(route_.types().back(), loginEmployType);
  // The password has 25 characters and the stream keeps the first 16, which end at "longe".
  EXPECT_STREQ(stream_->passwordS, "a-password-longe");
  EXPECT_TRUE(client_.shouldWeBeConnectedToCorvane());
}

TEST_F(ClientDispatch, AServiceThatCannotProveThePasswordIsWarnedAboutAndLeft) {
  // The steps of logIn are written out here because the last one has to carry a wrong proof.
  client_.loginClicked("ann", "secret", false);
  deliver(packed([](uint8_t* out, int32_t capacity) { return packServicePassWordChallenge(out, capacity, "ch"); }));
  deliver(packed([](uint8_t* out, int32_t capacity) {
    return packPassWordStatus(out, capacity, rendezvousDirection::toClient, true);
  }));
  // Sixteen bytes is the right length, so the proof is rejected for its value and not for its
  // form.
  const uint8_t wrong[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  deliver(packed([&](uint8_t* out, int32_t capacity) { return packServicePassWordResponse(out, capacity, wrong); }));
  // Taken after the wrong proof and compared after a message and a tick, so even the usual echo of
  // an instant message would be noticed.
  const std::vector<int> before = route_.types();
  // Anything further from it is not read, nothing more is sent to it, and it is closed.
  deliver(packed([](uint8_t* out, int32_t capacity) { return packInstantMessageDelivery(out, capacity, "bob", "hi"); }));
  EXPECT_STRNE(stream_->passwordS, "secret");
  client_.maintainClient();
  EXPECT_EQ(route_.types(), before);
  EXPECT_TRUE(view_.lines.empty());
  ASSERT_FALSE(dialogs_.shown.empty());
  EXPECT_EQ(dialogs_.shown[0], interceptedText);
  EXPECT_FALSE(client_.shouldWeBeConnectedToCorvane());
  EXPECT_EQ(client_.serviceStream(), nullptr);
}

TEST_F(ClientDispatch, AnInvitationToViewIsAnsweredAtOnceAsASharingApplication) {
  deliver(packed([](uint8_t* out, int32_t capacity) { return packInviteControlDesktopDelivery(out, capacity, "bob"); }));
  // No tick has run, so this answer came from the handler itself.
  ASSERT_EQ(route_.types(), std::vector<int>{inviteControlDesktopResponseType});
  byteReader reader = firstSentBody();
  answerWithPortFields answer;
  ASSERT_TRUE(readInviteControlDesktopResponse(reader, answer));
  EXPECT_STREQ(answer.name, "bob");
  EXPECT_EQ(answer.response, responseIsSharingApplication);
}

TEST_F(ClientDispatch, TheAutoAllowedFriendInAnyCaseGetsAnOfferWithOneTimeCredentialsUnasked) {
  // The preference says "Bob" and the request "bOB": the match ignores case, while the offer goes
  // back under the name as it arrived.
  prefs_.setPref(autoAllowKey, "Bob");
  prefs_.setPref(reversePortKey, 8123);
  deliver(packed([](uint8_t* out, int32_t capacity) { return packRequestControlDesktopDelivery(out, capacity, "bOB"); }));
  EXPECT_EQ(share_.offers, 0);  // the tick acts, not the handler
  client_.maintainClient();
  EXPECT_TRUE(dialogs_.shown.empty());
  ASSERT_EQ(share_.offers, 1);
  EXPECT_EQ(share_.offeredPort, 8123);
  ASSERT_EQ(route_.types(), std::vector<int>{tryConnectingToShareType});
  byteReader reader = firstSentBody();
  shareOfferFields offer;
  ASSERT_TRUE(readTryConnectingToShare(reader, offer));
  EXPECT_STREQ(offer.peer, "bOB");
  EXPECT_EQ(offer.port, 8123);
  // The friend must receive the same credentials the share was given, or it could not log in to
  // the offered share.
  EXPECT_EQ(offer.user, share_.offered.user);
  EXPECT_EQ(offer.password, share_.offered.password);
  for (const std::string& letters : {share_.offered.user, share_.offered.password}) {
    ASSERT_EQ(letters.size(), size_t(oneTimeLetterCount));
    for (char c : letters) EXPECT_TRUE(c >= 'A' && c <= 'Y') << letters;
  }
  // The two are made separately; a password copied from the user name would fail here.
  EXPECT_NE(share_.offered.user, share_.offered.password);
  // The port used for the offer must not end up in the user's preferences as a default.
  EXPECT_FALSE(prefs_.prefExists("defaultport"));
}

TEST_F(ClientDispatch, ARequestFromAnyoneElseIsAskedAndADeclineAnswered) {
  prefs_.setPref(autoAllowKey, "bob");
  // Queued before the tick, since the question is asked there.
  dialogs_.answerNo();
  // "bobby" starts with the allowed name "bob", so this also shows that the whole name is
  // compared.
  deliver(packed([](uint8_t* out, int32_t capacity) { return packRequestControlDesktopDelivery(out, capacity, "bobby"); }));
  client_.maintainClient();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0], "The user \"bobby\" is requesting control of your desktop.  Would you like to allow "
                               "them to view and control your desktop?");
  EXPECT_EQ(share_.offers, 0);
  EXPECT_EQ(route_.types(), std::vector<int>{requestControlDesktopResponseType});
}

TEST_F(ClientDispatch, AReverseConnectionThatFailsRestoresTheShareAndAsksForTheRelay) {
  // Allowing bob in advance gets the offer running without a dialog; a reverse connection is
  // accepted only from the peer of that offer.
  prefs_.setPref(autoAllowKey, "bob");
  deliver(packed([](uint8_t* out, int32_t capacity) { return packRequestControlDesktopDelivery(out, capacity, "bob"); }));
  client_.maintainClient();
  route_.sent.clear();
  // A reverse request for someone else is ignored.
  deliver(packed([](uint8_t* out, int32_t capacity) { return packReverseConnect(out, capacity, "eve", 9000, "127.0.0.1"); }));
  client_.maintainClient();
  // Still the initial 0, so connectToViewer was not called for eve.
  EXPECT_EQ(share_.reversePort, 0);
  // Set before the tick that starts the attempt, so the client finds it still under way and does
  // not take it for a failure.
  share_.connecting = true;
  deliver(packed([](uint8_t* out, int32_t capacity) { return packReverseConnect(out, capacity, "bob", 9000, "127.0.0.1"); }));
  client_.maintainClient();
  EXPECT_EQ(share_.reverseAddress, "127.0.0.1");
  EXPECT_EQ(share_.reversePort, 9000);
  EXPECT_TRUE(route_.sent.empty());
  // No longer connecting and never connected is what the client reads as a failed attempt.
  share_.connecting = false;  // refused
  client_.maintainClient();
  EXPECT_EQ(share_.restores, 1);
  EXPECT_EQ(route_.types(), std::vector<int>{failedTwoWayPortAttemptsType});
  // The offer stays with bob after the failure, as the relay is now asked for on his behalf.
  EXPECT_EQ(client_.currentOfferPeer(), "bob");
}

TEST_F(ClientDispatch, AnOfferedSessionThatEndsRestoresTheShare) {
  prefs_.setPref(autoAllowKey, "bob");
  deliver(packed([](uint8_t* out, int32_t capacity) { return packRequestControlDesktopDelivery(out, capacity, "bob"); }));
  client_.maintainClient();
  share_.connected = true;
  // The client has to see the session connected on one tick before its loss on a later tick can
  // count as an end.
  client_.maintainClient();
  EXPECT_EQ(share_.restores, 0);
  share_.connected = false;
  client_.maintainClient();
  EXPECT_EQ(share_.restores, 1);
  EXPECT_FALSE(client_.offerRunning());
}

TEST_F(ClientDispatch, AFriendsListCompletesTheLoginAndPresenceAddsAtTheTop) {
  logIn("ann", "secret");
  // The list is empty, so the friend found below can only have come from the presence message.
  deliver(packed([](uint8_t* out, int32_t capacity) {
    return packFriendsList(out, capacity, {}, 77, "203.0.113.5");
  }));
  EXPECT_TRUE(client_.loggedIn());
  EXPECT_EQ(view_.friendsTitle, "ann's Friends List");
  EXPECT_EQ(client_.loginClientID(), 77);
  EXPECT_EQ(route_.types().back(), machineTypeMessageType);
  deliver(packed([](uint8_t* out, int32_t capacity) { return packBuddyPresence(out, capacity, "bob", true); }));
  // Removing a name that is not in the list must leave bob alone in it.
  deliver(packed([](uint8_t* out, int32_t capacity) { return packBuddyRemoved(out, capacity, "nobody"); }));
  ASSERT_EQ(client_.friends().numberOfFriends(), 1);
  EXPECT_EQ(client_.friends().slots()[0].name, "bob");
}

}  // namespace
}  // namespace pendrel
