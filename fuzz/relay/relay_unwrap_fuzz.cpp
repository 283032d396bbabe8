// Relayed messages (146) as the service delivers them to a running relayed share: the
// first byte picks the relayed channel, the rest is the message. The share ticks between
// messages, so negotiation, input and the screen sender all see what arrived.
#include <cstdint>
#include <memory>

#include "platform/memory_frame_buffer.h"
#include "platform/recording_input.h"
#include "relay/relayed_shares.h"

namespace {

struct relayRig {
  pendrel::manualTickClock clock;
  pendrel::collectingReporter report;
  pendrel::appPreferences prefs{report, clock};
  pendrel::memoryFrameBuffer display{200, 120, 4};
  pendrel::recordingInputSink input;
  std::unique_ptr<pendrel::relayedShares> shares;

  relayRig() {
    pendrel::relayedSharesServices services{clock, report, prefs, display, input};
    services.wrap = [](const std::string&, int, int32_t, const void*) { return 0; };
    services.serviceStreamExists = [] { return true; };
    shares = std::make_unique<pendrel::relayedShares>(std::move(services));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static relayRig rig;
  if (!rig.shares->running()) rig.shares->startRelayedShare("bob");
  size_t at = 0;
  while (at < size) {
    const int channel = data[at] % 4 == 0 ? 2 : data[at] % 4 == 1 ? 3 : data[at] % 4 == 2 ? 50 : data[at];
    const size_t length = at + 1 < size ? data[at + 1] : 0;
    at += 2;
    const size_t take = length < size - std::min(at, size) ? length : size - std::min(at, size);
    rig.shares->unwrap(channel == 51 ? "mallory" : "bob", channel, data + std::min(at, size),
                       static_cast<int32_t>(take));
    at += take;
    rig.shares->maintainSharingPassThrough();
    rig.clock.advance(1);
  }
  rig.report.alerts.clear();
  rig.report.modals.clear();
  return 0;
}
