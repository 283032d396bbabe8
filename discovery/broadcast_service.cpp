/*
 * Answers share requests that arrive as datagrams on one IPv4 UDP socket. Starting opens and binds
 * the socket; after that each periodic call takes at most one datagram, passes it on with its
 * sender's address, and a request is answered with an announcement obtained at that moment. The
 * descriptor doubles as the running state, 0 meaning stopped, and polling or sending while stopped
 * does nothing. One buffer holds both the received request and the answer, so the request has to
 * be judged before the answer is written.
 */
#include "discovery/broadcast_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace pendrel {

broadcastService::broadcastService(reporter& report, announcementReader announcement, uint16_t port,
                                   uint32_t bindAddress)
    : report_(report), announcement_(std::move(announcement)), port_(port), bindAddress_(bindAddress) {}

broadcastService::~broadcastService() { stopBroadcastService(); }

void broadcastService::startBroadcastService() {
  if (listenUDP_ != 0) return;
  const int socket = openListenerUDP();
  // Turns the -1 of a failed open into 0, so a later start tries again.
  listenUDP_ = socket > 0 ? socket : 0;
}

void broadcastService::stopBroadcastService() {
  if (listenUDP_ == 0) return;
  ::close(listenUDP_);
  // Marks the service stopped, so a second stop, as from the destructor, does not close a
  // descriptor number that has since been reused.
  listenUDP_ = 0;
}

int broadcastService::openListenerUDP() {
  char hostName[256] = {};
  if (gethostname(hostName, sizeof hostName - 1) != 0) {
    report_.modalMessage("Error: client gethostname");
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // The addresses found are freed unused: the lookup is only a condition, and a machine whose own
  // name does not resolve gets no socket.
  if (getaddrinfo(hostName, nullptr, &hints, &found) != 0 || !found) {
    report_.modalMessage("Could not find server name in DNS.  Try connecting again.  NodePtr Null");
    return -1;
  }
  freeaddrinfo(found);
  const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    report_.modalMessage("creating socket");
    return -1;
  }
  // Another program (a second host on this machine, a viewer) may hold the port too.
  const int on = 1;
  // Has to come before bind to affect it. A failure here, as with the two settings after bind, is
  // reported but does not stop the opening.
  if (setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    report_.modalMessage("Error setting reuse of port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(bindAddress_);
  if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(descriptor);
    report_.modalMessage("bind socket error");
    char text[64];
    std::snprintf(text, sizeof text, "Error %d occured\n", error);
    report_.modalMessage(text);
    return -1;
  }
  const int flags = fcntl(descriptor, F_GETFL, 0);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0)
    report_.modalMessage("Error setting Non-blocking");
  if (setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    report_.modalMessage("Error setting broadcast");
  return descriptor;
}

void broadcastService::broadcastServicePeriodic() {
  if (listenUDP_ == 0) return;
  sockaddr_in sender{};
  socklen_t senderLength = sizeof sender;
  // MSG_DONTWAIT keeps this call from blocking even if setting O_NONBLOCK failed; a datagram
  // longer than the buffer is cut to its size.
  const ssize_t received = recvfrom(listenUDP_, UDPBuffer_, sizeof UDPBuffer_, MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&sender), &senderLength);
  // Covers no waiting datagram, a receive error and an empty datagram alike, without a report.
  if (received <= 0 || sender.sin_family != AF_INET) return;
  char senderText[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &sender.sin_addr, senderText, sizeof senderText);
  broadcastDataReceived(UDPBuffer_, static_cast<int32_t>(received), senderText);
}

void broadcastService::broadcastDataReceived(const uint8_t* datagram, int32_t length, const char* senderAddress) {
  // Only the kind byte is read: anything else, answers of other hosts included, costs nothing.
  if (!isShareRequest(datagram, length)) return;
  int32_t offset = 0;
  stuffShareResponse(UDPBuffer_, &offset, announcement_());
  sendBroadcastData(senderAddress, UDPBuffer_, offset);
}

void broadcastService::sendBroadcastData(const char* host, const uint8_t* buffer, int32_t length) {
  if (listenUDP_ == 0) return;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
    report_.modalMessage(std::string("Can't resolve IP name: ") + host);
    return;
  }
  sockaddr_in target = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  // The answer goes to the service's port at the sender's address, not to the port the request
  // came from.
  target.sin_port = htons(port_);
  if (sendto(listenUDP_, buffer, length, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&target), sizeof target) != length) {
    // Any datagram on the network can make an answer fail (a forged sender, a full queue):
    // a dialog would stop the host until someone clicks it, so this is an alert, once until
    // an answer gets through again.
    if (!sendFailureReported_) report_.alertMessage("Error sending data.");
    sendFailureReported_ = true;
    return;
  }
  sendFailureReported_ = false;
  ++answersSent_;
}

}  // namespace pendrel
