#pragma once
// The round trip of a TCP connection as the system measures it: how long the peer's
// acknowledgements of what this end sent take to come back (smoothed). When the other
// direction of the link is full, those acknowledgements queue behind it and come back late.

#include <cstdint>

namespace pendrel {

// The smoothed round trip of the connected TCP socket in microseconds; false when the
// system does not say (not a TCP socket, nothing acknowledged yet).
bool tcpRoundTripMicroseconds(int socket, uint32_t& microseconds);

}  // namespace pendrel
