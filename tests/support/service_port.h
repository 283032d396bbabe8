#pragma once
// corvane-server started with "--port 0" names the port it took in its first line,
// "corvane-server listening on 127.0.0.1:<port>"; tests and benchmarks read it from the log.

#include <string>

namespace pendrel::testsupport {

// Waits (bounded) until the log names the port; 0 when it does not within timeoutMs.
int waitForServicePort(const std::string& log, int timeoutMs);

}  // namespace pendrel::testsupport
