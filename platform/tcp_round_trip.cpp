#include "platform/tcp_round_trip.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace pendrel {

bool tcpRoundTripMicroseconds(int socket, uint32_t& microseconds) {
  if (socket < 0) return false;
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || length < sizeof info) return false;
  // No sample yet: nothing sent has been acknowledged.
  if (info.tcpi_rtt == 0) return false;
  microseconds = info.tcpi_rtt;
  return true;
}

}  // namespace pendrel
