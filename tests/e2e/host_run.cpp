#include "tests/e2e/host_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "tests/e2e/x_probe.h"

namespace pendrel::e2e {

namespace {

// The kernel's range for the local ends of outgoing connections.
void ephemeralRange(int& low, int& high) {
  low = 32768;
  high = 60999;
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  range >> low >> high;
}

bool bindsOnLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int reuse = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

}  // namespace

int freeLoopbackPort() {
  // Below the ephemeral range: a port handed out there for a moment could be the local end of
  // any test's outgoing connection a moment later, and the host could not listen on it.
  int low = 0;
  int high = 0;
  ephemeralRange(low, high);
  const int first = 10000;
  if (low <= first + 1000) return 0;
  static std::mt19937 choose(static_cast<uint32_t>(std::random_device{}() ^ static_cast<uint32_t>(getpid())));
  std::uniform_int_distribution<int> pick(first, low - 1);
  for (int tries = 0; tries < 200; ++tries) {
    const int port = pick(choose);
    if (!isListening(port) && bindsOnLoopback(port)) return port;
  }
  return 0;
}

bool isListening(int port) {
  // IPv4 listeners are in tcp, IPv6 ones (and the dual-stack "every address" one) in tcp6.
  for (const char* tableName : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream table(tableName);
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
      // "  0: 0100007F:1B58 00000000:0000 0A ..." (the address is 32 digits long in tcp6)
      char local[64] = {};
      unsigned state = 0;
      if (std::sscanf(line.c_str(), " %*d: %63s %*s %2X", local, &state) != 2) continue;
      const char* colon = std::strrchr(local, ':');
      if (colon && std::strtol(colon + 1, nullptr, 16) == port && state == 0x0A) return true;
    }
  }
  return false;
}

bool waitForListening(int port, bool listening, int timeoutMs) {
  for (int waited = 0;; waited += 20) {
    if (isListening(port) == listening) return true;
    if (waited >= timeoutMs) return false;
    sleepMs(20);
  }
}

}  // namespace pendrel::e2e
