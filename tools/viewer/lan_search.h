#pragma once
// The viewer's side of LAN discovery: broadcast a request for shares and collect the
// answers of the hosts on the local network. Poll-driven like the rest of the viewer
// library: send() and poll() never wait.

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "discovery/lan_answer.h"

namespace pendrel {

struct foundHost {
  std::string senderAddress;  // where the answer came from
  shareAnnouncement host;     // what it says of itself
};

class lanSearch {
 public:
  lanSearch() = default;
  ~lanSearch();
  lanSearch(const lanSearch&) = delete;
  lanSearch& operator=(const lanSearch&) = delete;

  // Opens the socket that sends the request and receives the answers, on the discovery port
  // (hosts answer there, not to the port a request came from). bindAddress lets tests on one
  // machine stand for another computer (127.0.0.x). False, with a reason, on failure.
  bool open(uint16_t port = lanDiscoveryPort, uint32_t bindAddress = INADDR_ANY);
  void close();
  const std::string& error() const { return error_; }

  // Sends the request to every broadcast address of this machine's interfaces (and
  // 255.255.255.255), or to the one address given (dotted form).
  bool sendRequest();
  bool sendRequestTo(const std::string& address);

  // Reads every answer that has arrived; returns true when a new host was added.
  bool poll();
  // Each host once (by address, port and name), in the order the answers came.
  const std::vector<foundHost>& hosts() const { return hosts_; }
  void forgetHosts() { hosts_.clear(); }

 private:
  bool sendTo(uint32_t address);
  void remember(const foundHost& found);

  int socket_ = -1;
  uint16_t port_ = lanDiscoveryPort;
  std::string error_;
  std::vector<foundHost> hosts_;
};

}  // namespace pendrel
