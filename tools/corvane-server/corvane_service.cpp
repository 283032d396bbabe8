// Connections: accepting clients, the channel-1 dispatch by login phase, the bounded
// outgoing queues and the polling round.

#include "tools/corvane-server/corvane_service.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>

namespace pendrel {
namespace {

// Keeps one record per connected client, found by its stream, and moves it through the login
// phases. waitForActivity sleeps until a socket is ready; poll then runs the stream layer, whose
// channel callback passes each message to handleMessage, and that checks the phase, parses and
// calls the handler. Answers leave through send, which queues them while earlier bytes are still
// waiting, and poll ends its work on each client with flush. Closing is deferred: the code marks a
// stream, and streamGone removes the record when the stream layer reports its end. Handlers can
// therefore go on using a client after send has given up on it.
constexpr const char* clientStreamName = "CorvaneClient";
// The longest message the service sends is a full room list (1000 names of up to 99
// characters); the longest a client sends is relayed data (21000 bytes).
constexpr int32_t serviceSendSize = 110000;
constexpr int32_t serviceReceiveSize = 22000;
// A client that is being closed gets this long to take its last messages.
constexpr uint32_t closingGrace = 300;

std::string peerAddress(int socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  char text[INET_ADDRSTRLEN] = "0.0.0.0";
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sin_family == AF_INET)
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

}  // namespace

// Gives the form under which names are compared: "Bob" and "BOB" both become "bob". Tables
// searched with this key must also be filled with it. The lambda takes unsigned char because
// tolower is undefined for negative values other than EOF, which a plain char above 127 may be.
std::string nameKey(const std::string& name) {
  std::string key = name;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

// Registers the stream offer and the channel handler but opens no port. That is left to start, so
// no client can arrive before the callbacks are in place.
corvaneService::corvaneService(tickClock& clock, reporter& report, accountStore& store, serviceSettings settings)
    : clock_(clock),
      report_(report),
      store_(store),
      settings_(settings),
      server_(std::make_unique<streamServer>(clock, report)),
      accountGuesses_(settings.accountGuesses),
      addressGuesses_(settings.addressGuesses),
      outBuffer_(rendezvousLargestMessage) {
  server_->announceDisconnects = 1;
  server_->setListenAddress(settings_.listenAddress);
  streamOffer* offer = server_->streamListen(clientStreamName, serviceSendSize, serviceReceiveSize,
                                             [this](streamInfo* stream, const char*) { established(stream); });
  server_->streamOfferChannel(
      offer, rendezvousChannel,
      [this](streamInfo* stream, int, const uint8_t* data, int32_t length) {
        // Looked up for each message instead of captured, so data on a stream without a client
        // record is dropped.
        auto found = clients_.find(stream);
        if (found != clients_.end()) handleMessage(*found->second, data, length);
      },
      0);
  loadRooms();
}

// reset empties server_ before it destroys the object, which is why send tests the pointer while
// the last notices go out.
corvaneService::~corvaneService() {
  // Closing the streams runs their delete callbacks, which still need the tables.
  server_.reset();
}

// The first port decides the result. A second port that cannot be opened is reported, and the
// service runs without it.
bool corvaneService::start() {
  if (server_->startServer(settings_.port) <= 0) return false;
  if (settings_.port2 > 0 && server_->startServer2(settings_.port2) <= 0)
    report_.alertMessage("The second port " + std::to_string(settings_.port2) + " could not be opened.");
  return true;
}

// clients_ owns the record, while the stream belongs to the stream layer, which announces its end
// through the delete callback set here. connectedAt starts the period that loginTimeOuts measures.
void corvaneService::established(streamInfo* stream) {
  auto client = std::make_unique<serviceClient>();
  client->stream = stream;
  client->address = peerAddress(stream->socket);
  client->connectedAt = now();
  // The kernel's share of what waits for a slow client is bounded as well as ours.
  const int size = settings_.socketSendBuffer;
  ::setsockopt(stream->socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  server_->setDeleteCallBack(stream, [this](streamInfo* gone) { streamGone(gone); });
  clients_[stream] = std::move(client);
}

void corvaneService::streamGone(streamInfo* stream) {
  // The stream may be a port test's connection rather than a client's. Both links between test and
  // owner are cut before finishPortTest runs, so it cannot reach the dead stream. A test that ends
  // unanswered counts as failed.
  auto test = portTests_.find(stream);
  if (test != portTests_.end()) {
    serviceClient* owner = test->second;
    portTests_.erase(test);
    owner->portTest = nullptr;
    if (!owner->portTestAnswered) finishPortTest(*owner, false);
    return;
  }
  auto found = clients_.find(stream);
  if (found == clients_.end()) return;
  // The record leaves the table before loggedOut runs, so a walk over clients_ no longer meets it,
  // yet the local pointer keeps it alive until this function returns. With stream set to null,
  // send and flush do nothing for it.
  std::unique_ptr<serviceClient> client = std::move(found->second);
  clients_.erase(found);
  client->stream = nullptr;
  if (!client->account.empty()) loggedOut(*client);
  if (client->portTest) {
    portTests_.erase(client->portTest);
    server_->setNeedToClose(client->portTest);
    client->portTest = nullptr;
  }
}

// Makes a client without a stream, so whatever is sent to it is dropped. Each record is allocated
// separately, which keeps the returned reference valid when detached_ grows.
serviceClient& corvaneService::detachedClient(const char* address) {
  detached_.push_back(std::make_unique<serviceClient>());
  detached_.back()->address = address ? address : "0.0.0.0";
  return *detached_.back();
}

bool corvaneService::isOnline(const std::string& account) const { return online_.count(nameKey(account)) > 0; }

// Null when the account is not online. The pointer is borrowed: streamGone destroys a client's
// record, so it must not be kept from one round to the next.
serviceClient* corvaneService::onlineClient(const std::string& account) {
  auto found = online_.find(nameKey(account));
  return found == online_.end() ? nullptr : found->second;
}

// Sends at once when nothing is in flight, else queues; a client whose queue passes the
// bound is not reading and is closed, so it cannot hold the service's memory.
void corvaneService::send(serviceClient& client, const uint8_t* data, int32_t length) {
  // While the service shuts down its server is already gone: the last notices go nowhere.
  if (length <= 0 || !server_ || !client.stream || client.stream->closed) return;
  // The queue must be empty as well as the stream idle, or this message would overtake older ones.
  if (client.queue.empty() && client.stream->pendingSendBytes == 0) {
    server_->sendMessageG(client.stream, rendezvousChannel, length, data);
    return;
  }
  // The limit itself is still allowed: with a limit of 1000 and 900 bytes queued, 100 more fit and
  // 101 close the client. The queue is dropped at once to free its memory, and the closing phase
  // makes handleMessage ignore what the client still sends.
  if (client.queuedBytes + static_cast<size_t>(length) > settings_.queueLimit) {
    ++counters_.clientsOverQueue;
    client.queue.clear();
    client.queuedBytes = 0;
    client.phase = loginPhase::closing;
    server_->setNeedToClose(client.stream);
    return;
  }
  // The bytes are copied because the caller's buffer may be the shared outBuffer_, which the next
  // message overwrites.
  client.queue.emplace_back(data, data + length);
  client.queuedBytes += static_cast<size_t>(length);
}

void corvaneService::flush(serviceClient& client) {
  streamInfo* stream = client.stream;
  if (!stream || stream->closed) return;
  // Hands over messages until one leaves bytes pending, so the rest stays in our queue, where
  // queuedBytes counts it.
  while (!client.queue.empty() && stream->pendingSendBytes == 0 && stream->connected) {
    std::vector<uint8_t> message = std::move(client.queue.front());
    client.queue.pop_front();
    client.queuedBytes -= message.size();
    server_->sendMessageG(stream, rendezvousChannel, static_cast<int32_t>(message.size()), message.data());
  }
  // A closing client is marked once everything is out or its deadline has passed. The signed
  // difference keeps the comparison right when the 32-bit tick count wraps: a deadline of
  // 4294967290 and a current tick of 5 give 11, which is past.
  if (client.phase == loginPhase::closing && !stream->needToClose &&
      ((client.queue.empty() && stream->pendingSendBytes == 0) || static_cast<int32_t>(now() - client.verdictAt) > 0))
    server_->setNeedToClose(stream);
}

// The final messages go out first; then the stream is closed (or after a grace period
// when the client does not take them).
void corvaneService::closeAfterSending(serviceClient& client) {
  client.phase = loginPhase::closing;
  // verdictAt has two uses: the time to judge a held answer and, from here on, the deadline for
  // closing. Were the flag left set, poll would judge the answer when the grace period ends.
  client.answerHeld = false;
  client.verdictAt = now() + closingGrace;
}

void corvaneService::sendText(serviceClient& client, const std::string& text) {
  // outBuffer_ is shared by all clients and can be reused as soon as send returns. A packed length
  // of zero or less sends nothing.
  const int32_t length = packServiceText(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), text.c_str());
  send(client, outBuffer_.data(), length);
}

void corvaneService::handleMessage(serviceClient& client, const uint8_t* data, int32_t length) {
  byteReader reader(data, length);
  const int32_t type = readRendezvousType(reader);
  ++counters_.messagesRead;
  // Refusing only counts the message: the client gets no answer and stays connected.
  const auto refuse = [this] { ++counters_.messagesRefused; };
  const loginPhase phase = client.phase;
  // Messages from a closing client count as read but not as refused.
  if (phase == loginPhase::closing) return;

  // Messages of the login, each only in its phase.
  switch (type) {
    case versionNumberType:
    case versionNumberAltType: {
      versionFields version;
      const bool alternative = type == versionNumberAltType;
      // The phase is tested first, so a version message that comes at the wrong time is refused
      // without being parsed.
      if (phase != loginPhase::awaitingVersion ||
          !(alternative ? readVersionNumberAlt(reader, version) : readVersionNumber(reader, version)))
        return refuse();
      return versionArrived(client, version, alternative);
    }
    case loginResponseType: {
      nameAndTextFields answer;
      if (phase != loginPhase::awaitingAnswer || !readClientPassWordResponse(reader, answer)) return refuse();
      return answerArrived(client, answer);
    }
    case createNewUserType: {
      createUserFields fields;
      if (phase != loginPhase::awaitingAnswer || !readCreateNewUser(reader, fields)) return refuse();
      return createAccount(client, fields);
    }
    case loginChallengeType: {
      nameAndTextFields challenge;
      // Depends on the account name being set rather than on one phase, since a client may
      // challenge the service at more than one point of the login. The employ message below has
      // the same condition.
      if (client.account.empty() || !readClientPassWordChallenge(reader, challenge)) return refuse();
      return clientChallengeArrived(client, challenge);
    }
    case loginStatusType: {
      int32_t accepted = 0;
      if (phase != loginPhase::proving || !readPassWordStatus(reader, rendezvousDirection::toService, accepted))
        return refuse();
      // A rejection changes nothing here. The client stays in the proving phase, and loginTimeOuts
      // closes it if the login goes no further.
      if (accepted) clientConfirmed(client);
      return;
    }
    case loginEmployType: {
      int32_t on = 0;
      if (client.account.empty() || !readPassWordEmploy(reader, rendezvousDirection::toService, on)) return refuse();
      return employArrived(client, on);
    }
    case logOffMultipleLocationsType: {
      char name[rendezvousStringCapacity];
      if (phase != loginPhase::elsewhere || !readLogOffMultipleLocations(reader, name)) return refuse();
      return logOffOthers(client, name);
    }
    default: break;
  }
  // Each login case above returns, so what arrives here is another type. Unknown types are refused
  // here too before login, and by the last default after it.
  if (phase != loginPhase::loggedIn) return refuse();

  // Everything else needs a completed login.
  switch (type) {
    case checkCurrentPasswordType: {
      char password[rendezvousStringCapacity];
      if (!readCheckCurrentPassword(reader, password)) return refuse();
      return checkCurrentPassword(client, password);
    }
    case changeUserPasswordType: {
      char password[rendezvousStringCapacity];
      if (!readChangeUserPassword(reader, password)) return refuse();
      return changePassword(client, password);
    }
    case addRemoveBuddyType: {
      nameAndByteFields fields;
      if (!readAddRemoveBuddy(reader, fields)) return refuse();
      return addOrRemoveFriend(client, fields);
    }
    case sendInstantMessageType: {
      nameAndTextFields fields;
      if (!readInstantMessage(reader, fields)) return refuse();
      return instantMessage(client, fields);
    }
    case sendInstantMessageEchoType: {
      nameAndTextFields fields;
      if (!readInstantMessageEcho(reader, fields)) return refuse();
      ++counters_.echoes;  // the recipient showed it: nothing more to do
      return;
    }
    case sendUserIsTypingType: {
      char name[rendezvousStringCapacity];
      if (!readUserIsTyping(reader, name)) return refuse();
      return userIsTyping(client, name);
    }
    case requestForRoomListType: return sendRoomList(client);
    case createRoomType: {
      char name[rendezvousStringCapacity];
      if (!readCreateRoom(reader, name)) return refuse();
      return createRoom(client, name);
    }
    case enterRoomType: {
      char name[rendezvousStringCapacity];
      if (!readEnterRoom(reader, name)) return refuse();
      return enterRoom(client, name);
    }
    case roomTextType: {
      nameAndTextFields fields;
      if (!readRoomText(reader, fields)) return refuse();
      return roomText(client, fields);
    }
    case leaveRoomType: {
      char name[rendezvousStringCapacity];
      if (!readLeaveRoom(reader, name)) return refuse();
      // Leaving a room other than the current one is ignored without counting as refused.
      if (currentRoom(client, name)) leaveRoom(client);
      return;
    }
    case varerOrudAddShapeType: {
      addShapeFields fields;
      if (!readVarerOrudAddShape(reader, fields)) return refuse();
      return roomShape(client, fields);
    }
    case inviteControlDesktopType: {
      char name[rendezvousStringCapacity];
      if (!readInviteControlDesktop(reader, name)) return refuse();
      return invite(client, name);
    }
    case inviteControlDesktopResponseType: {
      answerWithPortFields fields;
      if (!readInviteControlDesktopResponse(reader, fields)) return refuse();
      return invitationAnswered(client, fields);
    }
    case requestControlDesktopType: {
      answerWithPortFields fields;
      if (!readRequestControlDesktop(reader, fields)) return refuse();
      return requestControl(client, fields);
    }
    case requestControlDesktopResponseType: {
      nameAndByteFields fields;
      if (!readRequestControlDesktopResponse(reader, fields)) return refuse();
      return requestAnswered(client, fields);
    }
    case tryConnectingToShareType: {
      shareOfferFields fields;
      if (!readTryConnectingToShare(reader, fields)) return refuse();
      return directOfferMade(client, fields);
    }
    case directConnectReportType: {
      nameAndByteFields fields;
      if (!readDirectConnectReport(reader, fields)) return refuse();
      return directConnectReported(client, fields);
    }
    case failedTwoWayPortAttemptsType: {
      char name[rendezvousStringCapacity];
      if (!readFailedTwoWayPortAttempts(reader, name)) return refuse();
      return twoWayFailed(client, name);
    }
    case portTestTestPortType: {
      int32_t port = 0;
      if (!readPortTestTestPort(reader, port)) return refuse();
      return startPortTest(client, port);
    }
    case machineTypeMessageType: {
      nameAndByteFields fields;
      // Parsed although nothing uses the fields, so that a malformed message still counts as
      // refused. The advertisement message below is treated alike.
      if (!readMachineTypeMessage(reader, fields)) return refuse();
      return;  // noted by the client only
    }
    case advertisementHitType: {
      int32_t banner = 0;
      if (!readAdvertisementHit(reader, banner)) return refuse();
      return;
    }
    case objectDataToUserType: {
      objectDataFields fields;
      if (!readObjectDataToUser(reader, fields)) return refuse();
      return relayObjectData(client, fields);
    }
    case shareDisconnectFarreachType: {
      rendezvousString peer;
      if (!readShareDisconnectFarreach(reader, peer)) return refuse();
      return relayDisconnect(client, peer);
    }
    case startAutoDownloadType: {
      int32_t value = 0;
      if (!readStartAutoDownload(reader, value)) return refuse();
      return updateAccepted(client);
    }
    default: return refuse();
  }
}

void corvaneService::poll() {
  // waitForActivity has usually just filled the poll results. Without it the sockets are polled
  // here with no wait, and clearing the flag keeps one set of results from serving two rounds.
  if (!readinessFresh_) pollSockets(0);
  readinessFresh_ = false;
  streamPass();
  // flush comes last so that what the steps before it queue can leave in the same round. None of
  // these steps may erase from clients_ during the walk; closing marks the stream and leaves
  // removal to streamGone.
  for (auto& [stream, client] : clients_) {
    if (client->answerHeld && static_cast<int32_t>(now() - client->verdictAt) >= 0) judgeHeldAnswer(*client);
    sendUpdatePieces(*client);
    confirmRelayedDisplay(*client);
    flush(*client);
  }
  timeOuts();
}

// The stream layer's round in its order (accept, open, close, drop, heartbeats, then send
// and read), except that one poll over every socket tells which streams to read, instead
// of two readiness tests per stream: that test would be most of a round at 2000 clients.
void corvaneService::streamPass() {
  // pollSet_ and pollStreams_ run in parallel, and a null stream marks a listening socket.
  for (size_t i = 0; i < pollSet_.size(); ++i) {
    if (!pollStreams_[i] && (pollSet_[i].revents & POLLIN)) server_->checkForIncomingConnection();
  }
  // Done before the checks that may close streams, because pollStreams_ holds plain pointers taken
  // when the sockets were polled. A hang-up or error counts as waiting data, so that the read
  // discovers it. POLLOUT lets a stalled send be tried again.
  for (size_t i = 0; i < pollSet_.size(); ++i) {
    streamInfo* stream = pollStreams_[i];
    if (!stream || stream->closed) continue;
    if (pollSet_[i].revents & (POLLIN | POLLHUP | POLLERR)) stream->dataWaiting = 1;
    if (pollSet_[i].revents & POLLOUT) stream->waitingForWritable = 0;
  }
  server_->checkAllStreamsForDataNegotiation();
  server_->checkAllStreamsNeedToClose();
  server_->checkAllStreamsDisconnect();
  server_->checkAllStreamsHeartBeat();
  // Nothing here closes a stream at once (handlers only mark them), so the records of
  // this snapshot stay valid for the walk.
  for (streamInfo* stream : server_->allStreams()) {
    if (stream->closed) continue;
    server_->sendDataOutStream(stream);
    server_->sendEmergencyDataOutStream(stream);
    server_->checkForData(stream);
  }
}

// poll calls this after the round's messages are handled, so an answer that arrives in this round
// is seen before its deadline is judged.
void corvaneService::timeOuts() {
  offerTimeOuts();
  portTestTimeOuts();
  loginTimeOuts();
}

// A connection that has not logged in within the time-out is closed, so connections that
// never prove anything cannot pile up (an account creation or a question to the user
// takes far less).
void corvaneService::loginTimeOuts() {
  for (auto& [stream, client] : clients_) {
    if (client->phase == loginPhase::loggedIn || client->phase == loginPhase::closing) continue;
    // Measured from the connection, not from the last message, so a client cannot extend it by
    // sending. The stream is marked at once, without the grace period of closeAfterSending.
    if (now() - client->connectedAt > settings_.loginTimeout) {
      client->phase = loginPhase::closing;
      client->answerHeld = false;
      server_->setNeedToClose(stream);
    }
  }
}

void corvaneService::waitForActivity(int milliseconds) {
  // A message queued behind an idle stream can go out now. pollSockets asks for POLLOUT only on
  // streams with pending bytes or still connecting, so nothing would end the sleep early for it;
  // the wait becomes zero instead.
  bool queued = false;
  for (auto& [stream, client] : clients_)
    if (!client->queue.empty() && stream->pendingSendBytes == 0) queued = true;
  pollSockets(queued ? 0 : milliseconds);
  readinessFresh_ = true;
}

void corvaneService::pollSockets(int milliseconds) {
  pollSet_.clear();
  pollStreams_.clear();
  for (int listener : {server_->listenSocket, server_->listenSocket2}) {
    if (listener <= 0) continue;
    pollSet_.push_back({listener, POLLIN, 0});
    pollStreams_.push_back(nullptr);
  }
  for (streamInfo* stream : server_->allStreams()) {
    if (stream->socket < 0) continue;
    short events = POLLIN;
    // An idle connected socket is nearly always writable. Asking for POLLOUT on every socket would
    // make poll return at once each time and keep the loop spinning.
    if (stream->pendingSendBytes > 0 || !stream->connected) events |= POLLOUT;
    pollSet_.push_back({stream->socket, events, 0});
    pollStreams_.push_back(stream);
  }
  // poll also fails when a signal such as SIGTERM interrupts it. Clearing the results makes
  // streamPass treat no socket as ready.
  if (::poll(pollSet_.data(), pollSet_.size(), milliseconds) < 0)
    for (pollfd& entry : pollSet_) entry.revents = 0;
}

}  // namespace pendrel
