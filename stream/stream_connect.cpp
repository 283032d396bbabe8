// Listening, accepting and connecting out.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/packing.h"
#include "stream/stream_frame.h"
#include "stream/stream_server.h"

namespace pendrel {
namespace {

void makeNonBlocking(int socket) {
  const int flags = ::fcntl(socket, F_GETFL, 0);
  ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
  // Messages are small and paced by acknowledgements that are small too; holding one back
  // until the previous is acknowledged (Nagle) would stall every paced channel.
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

const char* bindFailureText(int error) {
  switch (error) {
    case EBADF: return "S is not a valid descriptor.";
    case ENOTSOCK: return "S is not a socket.";
    case EADDRNOTAVAIL: return "The specified address is not available from the local machine.";
    case EADDRINUSE: return "The specified address is already in use.";
    case EINVAL: return "The socket is already bound to an address.";
    case EACCES:
      return "The requested address is protected, and the current user has inadequate "
             "permission to access it.";
    default:
      return "An error occured trying to use this port.  It may already be in use or too "
             "small.  Make sure you choose a port larger than 6000.  Change the port number "
             "and choose \"Share\" again.";
  }
}

// The first IPv4 address of a name, or false when it does not resolve.
bool resolve(const char* name, in_addr* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &answer) != 0 || !answer) return false;
  *address = reinterpret_cast<sockaddr_in*>(answer->ai_addr)->sin_addr;
  ::freeaddrinfo(answer);
  return true;
}

}  // namespace

void streamServer::setListenAddress(uint32_t address) {
  if (address == INADDR_ANY) {
    listenHost_.clear();
    return;
  }
  const in_addr network{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &network, text, sizeof text);
  listenHost_ = text;
}

// The address a listener binds to: the listen host's first address, or every local address
// (IPv6 "::", which takes IPv4 connections too); false when the host does not resolve.
bool streamServer::listenAddressFor(int port, sockaddr_storage* address, socklen_t* size) const {
  std::memset(address, 0, sizeof *address);
  if (listenHost_.empty()) {
    auto* any = reinterpret_cast<sockaddr_in6*>(address);
    any->sin6_family = AF_INET6;
    any->sin6_addr = in6addr_any;
    any->sin6_port = htons(static_cast<uint16_t>(port));
    *size = sizeof *any;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* answer = nullptr;
  if (::getaddrinfo(listenHost_.c_str(), nullptr, &hints, &answer) != 0 || !answer) return false;
  std::memcpy(address, answer->ai_addr, answer->ai_addrlen);
  *size = answer->ai_addrlen;
  ::freeaddrinfo(answer);
  if (address->ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(static_cast<uint16_t>(port));
  } else {
    reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(static_cast<uint16_t>(port));
  }
  return true;
}

int streamServer::openListener(int port) {
  char hostName[256] = {};
  if (::gethostname(hostName, sizeof hostName - 1) != 0) {
    report_.modalMessage("Error: client gethostname");
    return -1;
  }
  in_addr ignored{};
  if (!resolve(hostName, &ignored)) {
    report_.modalMessage(std::string("Error with IP name: ") + hostName);
    return -1;
  }
  sockaddr_storage address{};
  socklen_t size = 0;
  if (!listenAddressFor(port, &address, &size)) {
    report_.alertMessage("Error with IP name: " + listenHost_);
    return -1;
  }
  // Close-on-exec: a program started from here (a web browser) must not keep the port.
  int listener = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 && listenHost_.empty() && errno == EAFNOSUPPORT) {
    // A system without IPv6: every local IPv4 address.
    auto* any = reinterpret_cast<sockaddr_in*>(&address);
    std::memset(&address, 0, sizeof address);
    any->sin_family = AF_INET;
    any->sin_addr.s_addr = htonl(INADDR_ANY);
    any->sin_port = htons(static_cast<uint16_t>(port));
    size = sizeof *any;
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  if (listener < 0) {
    report_.modalMessage("creating socket");
    return -1;
  }
  const int reuse = 1;
  if (::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0)
    report_.modalMessage("Error setting reuse of port");
  if (address.ss_family == AF_INET6) {
    // "::" serves IPv4 viewers too, whatever the system's default for new sockets says.
    const int v6Only = 0;
    ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
  }
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    const int error = errno;
    ::close(listener);
    report_.alertMessage(bindFailureText(error));
    return -1;
  }
  if (::listen(listener, streamListenBacklog) != 0) {
    ::close(listener);
    report_.modalMessage("listen socket");
    return -1;
  }
  return listener;
}

int streamServer::startServer(int port) { return listenSocket = openListener(port); }
int streamServer::startServer2(int port) { return listenSocket2 = openListener(port); }

int streamServer::listeningPort() const {
  if (listenSocket <= 0) return 0;
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(listenSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// An address as text, an IPv4 peer of an IPv6 listener in its IPv4 form; "" when unknown.
static void addressText(const sockaddr_storage& address, char* text, size_t capacity) {
  text[0] = 0;
  const auto size = static_cast<socklen_t>(capacity);
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, size);
  } else if (address.ss_family == AF_INET6) {
    const in6_addr& peer = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&peer))
      ::inet_ntop(AF_INET, peer.s6_addr + 12, text, size);
    else
      ::inet_ntop(AF_INET6, &peer, text, size);
  }
}

std::string streamServer::peerAddressText(const streamInfo* stream) const {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (!stream || stream->socket <= 0 ||
      ::getpeername(stream->socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return "an unknown address";
  char text[INET6_ADDRSTRLEN] = {};
  addressText(address, text, sizeof text);
  return text[0] ? text : "an unknown address";
}

void streamServer::CloseEndpointL() {
  if (closeListenBusy_) return;
  closeListenBusy_ = true;
  for (int* listener : {&listenSocket, &listenSocket2}) {
    if (*listener > 0) {
      ::shutdown(*listener, SHUT_RDWR);
      ::close(*listener);
    }
    *listener = 0;
  }
  closeListenBusy_ = false;
}

void streamServer::checkForIncomingConnection() {
  if (listenSocket > 0) checkForIncomingConnectionSocket(listenSocket);
  if (listenSocket2 > 0) checkForIncomingConnectionSocket(listenSocket2);
}

void streamServer::checkForIncomingConnectionSocket(int socket) {
  if (!readable(socket)) return;
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  const int accepted = ::accept4(socket, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
  if (accepted < 0) {
    // Out of descriptors, most often: the connection waits in the backlog and is taken as
    // soon as one is free. Nobody is asked to click anything meanwhile.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      acceptFailure_.raise(report_, std::string("accept socket: ") + std::strerror(errno));
    return;
  }
  acceptFailure_.clear();
  char peer[streamAddressSize];
  addressText(address, peer, sizeof peer);
  if (acceptFilter_ && !acceptFilter_(peer)) {
    ::close(accepted);
    return;
  }
  streamInfo* stream = acceptConnectedSocket(accepted);
  std::memcpy(stream->peerAddress, peer, sizeof peer);
}

streamInfo* streamServer::acceptConnectedSocket(int socket) {
  streamInfo* stream = makeStream();
  sizeBuffers(stream, 0, 0);
  stream->socket = socket;
  stream->connected = 1;
  stream->acceptedHere = 1;
  // A peer sends its opening request as soon as it is connected, so the request is usually
  // there by the time the connection is taken: the negotiation pass right after the accept
  // reads it, instead of waiting for a readiness walk to find the socket readable.
  stream->dataWaiting = 1;
  makeNonBlocking(socket);
  addStream(stream);
  return stream;
}

int streamServer::client(int port, const char* host, sockaddr_storage* address, socklen_t* size) {
  char hostName[256] = {};
  if (::gethostname(hostName, sizeof hostName - 1) != 0) {
    report_.modalMessage("Error: client gethostname");
    return -1;
  }
  const char* name = host ? host : hostName;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;  // an IPv6 address or a name with only IPv6 addresses works too
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &answer) != 0 || !answer) {
    report_.alertMessage(std::string("Error with IP name: ") + name);
    return -1;
  }
  std::memset(address, 0, sizeof *address);
  std::memcpy(address, answer->ai_addr, answer->ai_addrlen);
  *size = answer->ai_addrlen;
  ::freeaddrinfo(answer);
  if (address->ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(static_cast<uint16_t>(port));
  } else {
    reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(static_cast<uint16_t>(port));
  }
  const int socket = ::socket(address->ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) report_.modalMessage("client socket");
  return socket < 0 ? -1 : socket;
}

int streamServer::getAddressByName(const char* name, char* text, size_t capacity) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* answer = nullptr;
  if (!name || ::getaddrinfo(name, nullptr, &hints, &answer) != 0) return -1;
  int result = -1;
  for (addrinfo* at = answer; at; at = at->ai_next) {
    const in_addr address = reinterpret_cast<sockaddr_in*>(at->ai_addr)->sin_addr;
    if (address.s_addr != 0 && ::inet_ntop(AF_INET, &address, text, static_cast<socklen_t>(capacity))) {
      result = 0;
      break;
    }
  }
  ::freeaddrinfo(answer);
  return result;
}

// A record for an outgoing stream with its socket opened and its connect started.
// Null when the name does not resolve, no socket could be made or connect failed at once.
streamInfo* streamServer::startConnect(const char* name, const char* host, int port,
                                       int32_t sendSize, int32_t receiveSize) {
  streamInfo* stream = makeStream();
  std::strncpy(stream->streamName, name ? name : "", streamNameSize - 1);
  sizeBuffers(stream, messageLimitFor(sendSize), messageLimitFor(receiveSize));
  makeBackBuffer(stream);
  sockaddr_storage address{};
  socklen_t size = 0;
  stream->socket = client(port, host, &address, &size);
  if (stream->socket < 0) {
    delete stream;
    return nullptr;
  }
  makeNonBlocking(stream->socket);
  if (::connect(stream->socket, reinterpret_cast<sockaddr*>(&address), size) != 0 &&
      errno != EINPROGRESS) {
    ::close(stream->socket);
    delete stream;
    return nullptr;
  }
  return stream;
}

// Writable means the connect finished; it succeeded only when the socket holds no error.
int streamServer::connectOutcome(streamInfo* stream) {
  if (!writable(stream->socket)) return 0;
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(stream->socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return -1;
  return 1;
}

void streamServer::sendOpeningRequest(streamInfo* stream) {
  uint8_t request[2 + streamNameSize];
  int32_t length = 0;
  stuffShort(request, &length, 1);
  stuffString(request, &length, stream->streamName);
  // The request is not acknowledged, so it must not count as outstanding.
  if (sendMessageG(stream, 0, length, request) == 0) --stream->outstanding[0];
}

streamInfo* streamServer::connectToStream(const char* name, const char* host, int port,
                                          int32_t sendSize, int32_t receiveSize) {
  streamInfo* stream = startConnect(name, host, port, sendSize, receiveSize);
  lastConnected = stream;
  if (!stream) return nullptr;
  const uint32_t started = now();
  for (;;) {
    const int outcome = connectOutcome(stream);
    if (outcome != 0) {
      stream->connected = outcome > 0;
      break;
    }
    if (now() - started > static_cast<uint32_t>(streamConnectWait)) break;
  }
  stream->negotiated = 1;
  addStream(stream);
  sendOpeningRequest(stream);
  waitForFirstByte(stream);
  return stream;
}

int streamServer::readFirstByte(streamInfo* stream) {
  const int result = readChunk(stream, stream->frameHeader + stream->frameHeaderCount, 1);
  if (result > 0) {
    ++stream->frameHeaderCount;
    stream->firstByteReceived = 1;
  }
  if (stream->peerClosed) stream->connected = 0;
  return result;
}

void streamServer::waitForFirstByte(streamInfo* stream) {
  const uint32_t started = now();
  while (stream->connected && now() - started <= static_cast<uint32_t>(streamConnectWait)) {
    readFirstByte(stream);
    if (stream->firstByteReceived || stream->peerClosed) return;
  }
}

streamInfo* streamServer::connectToStreamNoWait(const char* name, const char* host, int port,
                                                int32_t sendSize, int32_t receiveSize) {
  streamInfo* stream = startConnect(name, host, port, sendSize, receiveSize);
  lastConnected = stream;
  if (stream) addStream(stream);
  return stream;
}

int streamServer::checkConnectionProgress(streamInfo* stream) {
  if (!usable(stream)) return 0;
  if (stream->connected) return 1;
  if (stream->peerClosed) return 0;
  const int outcome = connectOutcome(stream);
  if (outcome < 0) stream->peerClosed = 1;
  if (outcome <= 0) return 0;
  stream->connected = 1;
  stream->negotiated = 1;
  sendOpeningRequest(stream);
  return 1;
}

int streamServer::checkForFirstByteConnection(streamInfo* stream) {
  if (!usable(stream)) return 0;
  if (stream->firstByteReceived || stream->bytesRead > 0) return 1;
  if (stream->connected) readFirstByte(stream);
  return stream->connected && stream->firstByteReceived ? 1 : 0;
}

}  // namespace pendrel
