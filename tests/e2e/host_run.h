#pragma once
// Helpers for running the real host: a free loopback port, and whether something listens on
// a port (read from /proc/net/tcp, so the check itself never connects and is never taken for
// a viewer).

#include <string>

namespace pendrel::e2e {

// A TCP port on 127.0.0.1 that nothing uses at the moment, below the range the kernel takes
// the local ends of outgoing connections from; 0 when none could be found.
int freeLoopbackPort();

// True when a socket listens on port (any IPv4 address).
bool isListening(int port);

// Waits (bounded) until a socket listens on port, or until it no longer does.
bool waitForListening(int port, bool listening, int timeoutMs);

}  // namespace pendrel::e2e
