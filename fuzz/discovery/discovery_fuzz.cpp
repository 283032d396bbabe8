// Received LAN datagrams: the host's request handler and the viewer's answer reader. The
// first byte chooses how long the host's announced strings are, so answers of every size are
// built and read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "discovery/broadcast_service.h"

namespace {

pendrel::stderrReporter report;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t length = static_cast<int32_t>(size > 4000 ? 4000 : size);
  const size_t nameLength = size ? data[0] * 4u : 0;
  pendrel::shareAnnouncement facts{"127.0.0.1", 7000, std::string(nameLength, 'n'), std::string(nameLength, 'u'),
                                   true, false};
  // Never started: the handler builds its answer but sends nothing.
  pendrel::broadcastService service(report, [&] { return facts; }, pendrel::lanDiscoveryPort);
  service.broadcastDataReceived(data, length, "127.0.0.1");

  const auto answer = pendrel::readShareResponse(data, length);
  if (answer && (answer->host.computerName.size() > pendrel::lanAnswerTextLimit ||
                 answer->host.address.size() > pendrel::lanAnswerTextLimit))
    std::abort();

  uint8_t buffer[pendrel::udpBufferSize];
  int32_t offset = 0;
  pendrel::stuffShareResponse(buffer, &offset, facts);
  if (offset > pendrel::udpBufferSize || !pendrel::readShareResponse(buffer, offset)) std::abort();
  return 0;
}
