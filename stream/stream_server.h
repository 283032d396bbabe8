#pragma once
// The stream transport under every TCP exchange of the program. A streamServer owns up to
// two listening sockets, the stream offers a peer may open and the open streams. Each open
// stream (streamInfo) is one TCP connection carrying length-prefixed frames addressed to
// 250 channels; channel 0 belongs to the layer (opening request and heartbeat), the layers
// above register one receive function per channel. Frames may carry an MD5 digest salted
// with a per-direction key and may be enciphered with that key.
//
// Every socket is non-blocking and polled; nothing waits for the network except the two
// bounded waits of connectToStream. Channel functions are called from inside the poll and
// only record what arrived; they may send, and may close streams (their own included).

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/reporting.h"
#include "foundation/tree.h"
#include "platform/ticks.h"
#include "security/md5.h"
#include "security/protection.h"

namespace pendrel {

struct streamInfo;
class streamServer;

enum : int32_t {
  streamChannelCount = 250,
  streamNameSize = 256,
  streamListenBacklog = 128,
  streamPreNegotiationBuffer = 200,  // both buffers of an accepted stream until it is opened
  streamBackBufferSize = 100000,
  streamBackMessageLimit = 1024,     // longest message parked behind a busy socket
  streamConnectWait = 300,           // ticks, each of the two waits of connectToStream
  streamHeartbeatInterval = 900,     // ticks of silence on the sending side
  streamFastHeartbeatInterval = 30,
  streamInactivityLimit = 1800,      // ticks of silence on the receiving side
  streamCloseDelayUnit = 100,        // ticks per unit of setNeedToCloseLater
  streamReadsPerPass = 20,
  streamNegotiationNameLimit = 19,   // longest offer name an opening request may name
  streamAckQueueLimit = 50,          // acknowledgements waiting before paced sends stop
  streamAddressSize = 48,            // a peer address as text, IPv6 included
};

inline bool validStreamChannel(int channel) { return channel >= 0 && channel < streamChannelCount; }

// Receive function of one channel: (stream, channel, data, length). The data lies in the
// stream's receive buffer and is valid only during the call.
using channelFunction = std::function<void(streamInfo* stream, int channel, const uint8_t* data, int32_t length)>;
// Called once when a peer has opened an offer: (stream, requested name).
using establishedFunction = std::function<void(streamInfo* stream, const char* name)>;
// Called when a record is closed; the record is still intact during the call.
using deleteFunction = std::function<void(streamInfo* stream)>;
// Asked for every accepted connection with the peer's address as text: false closes it at
// once, before any record is made.
using acceptFilterFunction = std::function<bool(const char* address)>;

// Carries the messages of a relayed stream (route 1) as object data through the
// rendezvous connection, addressed to the relayed peer. The owner of the relayed share
// implements it; returns 0 when sent, -1 when refused.
class relayRoute {
 public:
  virtual ~relayRoute() = default;
  virtual int sendObjectDataToUser(int channel, int32_t length, const void* data) = 0;
};

// What the pacing test needs of the desktop connection's acknowledgement back-queue,
// which belongs to the session.
class ackBackQueue {
 public:
  virtual ~ackBackQueue() = default;
  virtual bool tryingBackAcks() const = 0;         // the queue is being drained now
  virtual int32_t nextAvailableAckIndex() const = 0;  // acknowledgements waiting
};

// Program-wide sender state shared with the periodic drivers: senders raise
// freezeForMaintain while they build and send; insideInterrupt is 1 while the
// interrupt-time task runs, where senders park messages instead of sending.
struct interruptFlags {
  int32_t freezeForMaintain = 0;
  int32_t insideInterrupt = 0;
};

// A named service a peer may open, with its channel table and size limits. The record is
// its own node in the server's offers tree.
struct streamOffer {
  treeNode node;
  char name[streamNameSize] = {};
  int32_t sendLimit = 0;
  int32_t receiveLimit = 0;
  channelFunction channelCallBack[streamChannelCount];
  int32_t outstandingAllowed[streamChannelCount] = {};
  establishedFunction established;
  uint64_t order = 0;  // registration count: later offers sort first
};

// Per-connection login state of the rendezvous client, kept in the record (all zero when
// the stream is made; the rendezvous client owns their meaning).
struct rendezvousStreamState {
  char serviceChallenge[256] = {};
  char ownChallenge[256] = {};
  uint8_t loginAccepted = 0;
  uint8_t employSent = 0;
  int32_t failedLoginCount = 0;
  uint8_t loginRejected = 0;
  int32_t creatingAccount = 0;
};

// One open stream. Records are made and freed by their server only.
struct streamInfo {
  treeNode node;
  int32_t route = 0;  // 0 direct TCP; 1 carried through the rendezvous connection
  streamServer* server = nullptr;
  int socket = -1;    // -1: none
  char streamName[streamNameSize] = {};
  channelFunction channelCallBack[streamChannelCount];
  deleteFunction deleteCallBack;
  rendezvousStreamState rendezvous;
  int32_t outstandingAllowed[streamChannelCount] = {};  // 0 or less: no limit
  uint8_t negotiated = 0;
  int16_t connected = 0;
  int16_t firstByteReceived = 0;
  int16_t dataWaiting = 0;
  int16_t peerClosed = 0;
  int16_t needToClose = 0;
  uint32_t closeAtTick = 0;  // 0: at the next need-to-close pass
  uint32_t lastReceiveTick = 0;
  uint32_t lastSendTick = 0;
  int32_t pendingSendBytes = 0;
  int32_t pendingSendOffset = 0;
  std::unique_ptr<uint8_t[]> sendBuffer;
  int32_t sendBufferSize = 0;
  int16_t waitingForWritable = 0;
  std::unique_ptr<uint8_t[]> receiveBuffer;
  int32_t receiveBufferSize = 0;
  int32_t sendLimit = 0;     // largest data length a send accepts
  int32_t receiveLimit = 0;  // largest frame length accepted once negotiated
  uint32_t bytesRead = 0;
  uint32_t bytesSent = 0;
  int32_t outstanding[streamChannelCount] = {};  // sent and not yet acknowledged
  char passwordS[streamKeyLength + 1] = {};      // outgoing digest salt and cipher key
  char passwordR[streamKeyLength + 1] = {};      // incoming
  int32_t verifyPacketsIn = 0;
  int32_t useEncryptionIn = 0;
  int32_t verifyPacketsOut = 0;
  int32_t useEncryptionOut = 0;
  relayRoute* relayShare = nullptr;  // route 1: who carries the messages
  std::unique_ptr<uint8_t[]> backBuffer;  // messages parked behind a busy socket
  int32_t backReadOffset = 0;
  int32_t backFill = 0;
  int32_t backSize = 0;
  protectionFailureFlags failures;  // while any is set the stream is never read again
  int32_t remoteDisconnected = 0;   // the peer is gone; the owner must close the stream
  uint8_t frameHeader[4] = {};
  int8_t frameHeaderCount = 0;
  int32_t frameLength = 0;
  int32_t frameReceived = 0;
  uint8_t acceptedHere = 0;  // made by an accept: the owner learns of it only once opened
  char peerAddress[streamAddressSize] = {};  // accepted streams: who connected
  uint32_t openedAtTick = 0;                 // when the record was made
  int32_t closed = 0;  // closed by closeEndpoint while a pass still held it; freed after the pass
};

class streamServer {
 public:
  // Reports go to report: bind failures as alerts, the other listening and connecting
  // failures as modal messages. Every time-out is counted on clock.
  streamServer(tickClock& clock, reporter& report);
  ~streamServer();
  streamServer(const streamServer&) = delete;
  streamServer& operator=(const streamServer&) = delete;

  // ---- registration
  // Makes an offer with sendLimit S - S mod 8 + 25 and receiveLimit R - R mod 8 + 25.
  streamOffer* streamListen(const char* name, int32_t sendSize, int32_t receiveSize,
                            establishedFunction established);
  void streamOfferChannel(streamOffer* offer, int channel, channelFunction function, int32_t allowed);
  void streamAddChannel(streamInfo* stream, int channel, channelFunction function, int32_t allowed);
  void setOutStandingAllowed(streamInfo* stream, int channel, int32_t allowed);
  void setDeleteCallBack(streamInfo* stream, deleteFunction function);
  void setPassWordS(streamInfo* stream, const char* text);
  void setPassWordR(streamInfo* stream, const char* text);
  const char* getPassWordS(const streamInfo* stream) const;
  const char* getPassWordR(const streamInfo* stream) const;

  // ---- hooks handed in by the program (all optional)
  void setAckBackQueue(const ackBackQueue* queue) { ackQueue_ = queue; }
  void setInterruptFlags(interruptFlags* flags) { flags_ = flags ? flags : &ownFlags_; }
  // True while the short heartbeat interval applies (a file arriving from a "MACX" peer).
  void setFastHeartbeatTest(std::function<bool()> test) { fastHeartbeat_ = std::move(test); }
  // The local address listeners bind to, host order (INADDR_ANY: every local address).
  void setListenAddress(uint32_t address);
  // The same as a name or numeric address, IPv4 or IPv6 ("127.0.0.1", "::1", "host.lan"); an
  // empty text means every local address, IPv6 and IPv4 on one socket where the system has IPv6.
  void setListenHost(std::string host) { listenHost_ = std::move(host); }
  void setAcceptFilter(acceptFilterFunction filter) { acceptFilter_ = std::move(filter); }
  // Called for every record as it is closed, after its own delete callback.
  void setCloseNotice(deleteFunction notice) { closeNotice_ = std::move(notice); }

  // ---- listening and accepting
  int startServer(int port);   // listenSocket, -1 on failure
  int startServer2(int port);  // listenSocket2
  bool areWeListening() const { return listenSocket > 0; }
  int listeningPort() const;   // the port listenSocket is bound to, 0 when none
  // The peer's address as text ("192.0.2.7", "2001:db8::5"; an IPv4 peer of an IPv6 socket in
  // its IPv4 form), or "an unknown address".
  std::string peerAddressText(const streamInfo* stream) const;
  void checkForIncomingConnection();
  // Takes an already connected socket as an accepted stream waiting for its opening
  // request (what an accept does after the accept call); the server owns the socket.
  streamInfo* acceptConnectedSocket(int socket);
  void shutDown();        // closes every stream; listeners and offers stay
  void CloseEndpointL();  // closes both listening sockets

  // ---- connecting out
  streamInfo* connectToStream(const char* name, const char* host, int port, int32_t sendSize,
                              int32_t receiveSize);
  streamInfo* connectToStreamNoWait(const char* name, const char* host, int port,
                                    int32_t sendSize, int32_t receiveSize);
  int checkConnectionProgress(streamInfo* stream);
  int checkForFirstByteConnection(streamInfo* stream);
  // The socket for a connection to host (this machine when null) and the address to connect
  // it to, IPv4 or IPv6 by what the name resolves to first; -1 on failure (reported).
  int client(int port, const char* host, sockaddr_storage* address, socklen_t* size);
  int getAddressByName(const char* name, char* text, size_t capacity);
  bool connected(const streamInfo* stream) const { return stream && stream->connected; }
  // A socketless stream whose messages the relay carries (route 1), opened for offer name.
  streamInfo* makeRelayedStream(const char* name, int32_t sendSize, int32_t receiveSize,
                                relayRoute* share);

  // ---- closing
  void setNeedToClose(streamInfo* stream);
  void setNeedToCloseLater(streamInfo* stream, uint32_t delay);
  void disconnectNCloseEndpoint(streamInfo* stream);
  void closeEndpoint(streamInfo* stream);

  // ---- polling, in this order each tick
  void checkAllStreamsForDataNegotiation();
  void checkAllStreamsNeedToClose();
  void checkAllStreamsDisconnect();
  void checkAllStreamsHeartBeat();
  void maintain();
  // Steps 1-5, then maintain when withMaintain.
  void poll(bool withMaintain = true);

  // ---- sending
  int sendMessageG(streamInfo* stream, int channel, int32_t length, const void* data);
  int sendMessageGNow(streamInfo* stream, int channel, int32_t length, const void* data);
  int sendMessageWithBack(streamInfo* stream, int channel, int32_t length, const void* data);
  // Builds one frame and starts sending it; only when nothing is pending. False when the
  // message was not framed (too long, not connected, or the cipher refused).
  bool sendMessage(streamInfo* stream, int channel, int32_t length, const void* data);
  int canSendMessage(const streamInfo* stream, int channel) const;
  void messageAck(streamInfo* stream, int channel);
  uint32_t getTotalBytesSent(const streamInfo* stream) const { return stream ? stream->bytesSent : 0; }
  uint32_t getTotalBytesRead(const streamInfo* stream) const { return stream ? stream->bytesRead : 0; }
  uint32_t getTotalBytesSentAllStreams() const { return totalBytesSent; }
  uint32_t getTotalBytesReadAllStreams() const { return totalBytesRead; }
  void sendDataOutStream(streamInfo* stream);
  void sendEmergencyDataOutStream(streamInfo* stream);
  void checkFlowControlOut(streamInfo* stream);
  int readAllData(streamInfo* stream);
  void checkForData(streamInfo* stream);
  void checkForDataNegotiation(streamInfo* stream);

  // ---- inspection
  int32_t streamCount() const { return streamCount_; }
  std::vector<streamInfo*> allStreams() const;
  uint32_t now() const { return clock_.tickCount(); }

  // Public fields the owners read and set.
  treeNode* streams = TREE_EMPTY;
  treeNode* offers = TREE_EMPTY;
  int32_t suspended = 0;
  MD5_CTX packetDigest;  // one context for every frame digest of this server
  int32_t announceDisconnects = 0;
  streamInfo* lastConnected = nullptr;
  int listenSocket = 0;
  int listenSocket2 = 0;
  int32_t monitorChanged = 0;
  uint32_t totalBytesRead = 0;
  uint32_t totalBytesSent = 0;

 private:
  // Closed records stay allocated until the outermost pass ends, so a walk or a read that
  // still holds a pointer can test `closed` instead of touching freed memory.
  struct passScope {
    explicit passScope(streamServer& server) : server_(server) { ++server_.passDepth_; }
    ~passScope() {
      if (--server_.passDepth_ == 0) server_.releaseClosed();
    }
    passScope(const passScope&) = delete;
    passScope& operator=(const passScope&) = delete;
    streamServer& server_;
  };

  int openListener(int port);
  bool listenAddressFor(int port, sockaddr_storage* address, socklen_t* size) const;
  void checkForIncomingConnectionSocket(int socket);
  streamInfo* makeStream();
  void addStream(streamInfo* stream);
  void sizeBuffers(streamInfo* stream, int32_t sendLimit, int32_t receiveLimit);
  void makeBackBuffer(streamInfo* stream);
  bool closesItself(const streamInfo* stream) const;
  streamInfo* startConnect(const char* name, const char* host, int port, int32_t sendSize,
                           int32_t receiveSize);
  int connectOutcome(streamInfo* stream);
  void sendOpeningRequest(streamInfo* stream);
  int parkMessage(streamInfo* stream, int channel, int32_t length, const void* data);
  int readChunk(streamInfo* stream, uint8_t* into, int32_t count);
  int readFirstByte(streamInfo* stream);
  void waitForFirstByte(streamInfo* stream);
  static bool readable(int socket);
  static bool writable(int socket);
  bool lengthAccepted(streamInfo* stream);
  bool receiveFrame(streamInfo* stream);
  void deliver(streamInfo* stream, int channel, const uint8_t* data, int32_t length);
  void processNegotiation(streamInfo* stream, const uint8_t* data, int32_t length);
  void checkForHeartbeat(streamInfo* stream);
  void checkForDisconnect(streamInfo* stream);
  void checkForNeedToClose(streamInfo* stream);
  void readiness(streamInfo* stream);
  void forAllStreams(void (streamServer::*function)(streamInfo*));
  void releaseClosed();
  bool usable(const streamInfo* stream) const { return stream && !stream->closed; }

  tickClock& clock_;
  reporter& report_;
  const ackBackQueue* ackQueue_ = nullptr;
  interruptFlags ownFlags_;
  interruptFlags* flags_ = &ownFlags_;
  std::function<bool()> fastHeartbeat_;
  std::string listenHost_;  // empty: every local address
  acceptFilterFunction acceptFilter_;
  deleteFunction closeNotice_;
  passingCondition acceptFailure_;
  uint64_t offerCount_ = 0;
  int32_t streamCount_ = 0;
  int32_t passDepth_ = 0;  // walks and reads in progress; closed records wait until 0
  std::vector<std::unique_ptr<streamInfo>> closedStreams_;
  std::array<std::vector<streamInfo*>, 4> walkLists_;  // the records of the walks in progress
  std::vector<std::unique_ptr<streamOffer>> offerRecords_;
  // Busy flags: a nested call returns at once.
  bool sendNowBusy_ = false;
  bool sendOutBusy_ = false;
  bool emergencyBusy_ = false;
  bool readBusy_ = false;
  bool checkDataBusy_ = false;
  bool checkNegotiationBusy_ = false;
  bool maintainBusy_ = false;
  bool disconnectBusy_ = false;
  bool closeListenBusy_ = false;
};

// The alert texts of the stream's set failure flags, in the order of examination.
inline std::vector<const char*> protectionFailureTexts(const streamInfo* stream) {
  return stream ? protectionFailureTexts(stream->failures) : std::vector<const char*>{};
}

}  // namespace pendrel
