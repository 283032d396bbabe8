#include "tests/e2e/host_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/e2e/x_probe.h"

namespace pendrel::e2e {

int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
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
