#pragma once
// The platform's quit request: SIGTERM, SIGINT and SIGHUP ask the program to quit. Unlike the
// Quit menu item, which a remote viewer could reach, a signal always comes from this computer,
// so it is always obeyed. Writing to a connection the peer closed must return an error instead
// of ending the process, so SIGPIPE is ignored.

namespace pendrel {

// Installs the handlers. Returns a descriptor that becomes readable when a quit signal
// arrives, so that an event loop waiting for anything else (a modal dialog's too) wakes up;
// -1 when none could be made (the request is then only seen by takeQuitSignal).
int installQuitSignals();
// True when a quit signal arrived since the last call; empties the descriptor.
bool takeQuitSignal();

}  // namespace pendrel
