// The rendezvous client's dispatcher and tick on whatever the service might send: the input
// is a run of messages, each a length byte and that many bytes, delivered on a service
// stream without a socket, with a tick after each.
#include <cstddef>
#include <cstdint>

#include "foundation/preferences.h"
#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "rendezvous/rendezvous_client.h"
#include "shell/toolkit/responder.h"

namespace {

using namespace pendrel;

class discardingRoute final : public relayRoute {
 public:
  int sendObjectDataToUser(int, int32_t, const void*) override { return 0; }
};

class idleShare final : public shareControl {
 public:
  bool offerShare(int, const oneTimeCredentials&) override { return true; }
  bool connectToViewer(const std::string&, int) override { return connecting = true; }
  bool connectingToViewer() const override { return connecting; }
  bool sessionConnected() const override { return false; }
  void restoreShare() override { connecting = false; }
  bool connecting = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  manualTickClock clock;
  collectingReporter report;
  scriptedResponder dialogs;
  appPreferences prefs(report, clock);
  prefs.setPref(autoAllowKey, "bob");
  idleShare share;
  discardingRoute route;
  rendezvousClient client(rendezvousServices{clock, report, dialogs, prefs, &share});
  streamInfo* stream = client.server().makeRelayedStream(corvaneStreamName, serviceStreamSize, serviceStreamSize, &route);
  client.attachServiceStream(stream);
  client.loginClicked("ann", "secret", false);
  for (size_t at = 0; at < size;) {
    const size_t length = data[at++];
    const size_t taken = length < size - at ? length : size - at;
    if (client.serviceStream() != stream) break;
    client.corvaneMessageCallBack(stream, data + at, int32_t(taken));
    at += taken;
    clock.advance(7);
    client.maintainClient();
  }
  return 0;
}
