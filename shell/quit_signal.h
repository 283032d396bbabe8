#pragma once
// The platform's quit request: SIGTERM, SIGINT and SIGHUP ask the program to quit as its Quit
// menu item does (the driver acts on it). Writing to a connection the peer closed must return
// an error instead of ending the process, so SIGPIPE is ignored.

namespace pendrel {

void installQuitSignals();
// True when a quit signal arrived since the last call: each signal is one quit request.
bool takeQuitSignal();

}  // namespace pendrel
