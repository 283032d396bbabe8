/*
 * Sends a share request by UDP, to broadcast addresses or to one host, and gathers the answers
 * into a list without waiting. open() has to succeed first, as sending and polling return false
 * without a socket. Both request functions go through sendTo(), while poll() reads datagrams,
 * decodes them and passes each answer to remember(), which keeps the list free of duplicates. One
 * socket serves both directions, bound to the same port number the requests are sent to.
 */
#include "tools/viewer/lan_search.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace pendrel {

lanSearch::~lanSearch() { close(); }

bool lanSearch::open(uint16_t port, uint32_t bindAddress) {
  // An earlier socket is closed first, so open() can be called again; hosts found before stay in
  // the list.
  close();
  port_ = port;
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // A host on this machine holds the port too; both set reuse, and an answer to this
  // machine's address reaches the socket bound last, this one.
  const int on = 1;
  setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(bindAddress);
  if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error_ = std::string("bind: ") + std::strerror(errno);
    // close() comes after the error text is made, since it could change errno.
    close();
    return false;
  }
  return true;
}

void lanSearch::close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

bool lanSearch::sendTo(uint32_t hostOrder) {
  uint8_t request[2];
  const int32_t length = stuffShareRequest(request);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port_);
  target.sin_addr.s_addr = htonl(hostOrder);
  if (sendto(socket_, request, length, 0, reinterpret_cast<sockaddr*>(&target), sizeof target) != length) {
    error_ = std::string("send: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool lanSearch::sendRequest() {
  if (socket_ < 0) return false;
  std::set<uint32_t> targets{INADDR_BROADCAST};
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) == 0) {
    for (ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
      if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) continue;
      if ((entry->ifa_flags & IFF_BROADCAST) && entry->ifa_broadaddr)
        targets.insert(ntohl(reinterpret_cast<sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr));
    }
    freeifaddrs(interfaces);
  }
  bool anySent = false;
  // sendTo() stands before the || so that one success does not skip the remaining targets.
  for (uint32_t target : targets) anySent = sendTo(target) || anySent;
  return anySent;
}

bool lanSearch::sendRequestTo(const std::string& address) {
  in_addr parsed{};
  if (socket_ < 0 || inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
    error_ = "not a dotted address: " + address;
    return false;
  }
  return sendTo(ntohl(parsed.s_addr));
}

bool lanSearch::poll() {
  if (socket_ < 0) return false;
  bool added = false;
  uint8_t buffer[udpBufferSize];
  // Bounded: a flood of datagrams cannot keep the caller here.
  for (int datagrams = 0; datagrams < 64; ++datagrams) {
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t received =
        recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    // Ends the loop when nothing is waiting, as the socket does not block.
    if (received < 0) break;
    const auto answer = readShareResponse(buffer, static_cast<int32_t>(received));
    if (!answer) continue;
    char senderText[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sender.sin_addr, senderText, sizeof senderText);
    const size_t before = hosts_.size();
    remember({senderText, answer->host});
    // remember() may only refresh a known host, so growth of the list is what tells a new one.
    added = added || hosts_.size() != before;
  }
  return added;
}

void lanSearch::remember(const foundHost& found) {
  for (foundHost& known : hosts_) {
    if (known.senderAddress == found.senderAddress && known.host.port == found.host.port &&
        known.host.computerName == found.host.computerName) {
      known = found;  // the newest state (listening, connected) wins
      return;
    }
  }
  hosts_.push_back(found);
}

}  // namespace pendrel
