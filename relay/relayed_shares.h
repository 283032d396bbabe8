#pragma once
// The relayed shares: up to ten desktopShareClass objects served through the rendezvous
// service, started when the service says neither a direct nor a reverse connection worked,
// kept going from the session driver, and ended by either side. Also the unwrap of the
// relayed messages the service delivers and the flow control of relayed display data.
//
// A relayed share never touches the user's own share users, "desktopusername" or
// "password": its viewer proves the relay user, held in memory only. The direct share ends
// while a relayed share runs and is restored when the last one ends.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "relay/desktop_share.h"

namespace pendrel {

inline constexpr int32_t sharesArraySize = 10;
inline constexpr const char* relayDisconnectQuestion = "Are you sure you want disconnect from this share?";
inline constexpr const char* relayPeerGoneFormat = "The user \"%s\" is no longer online.";

struct relayedSharesServices {
  tickClock& clock;
  reporter& report;
  appPreferences& prefs;
  frameBuffer& display;
  inputSink& input;
  // Wraps one message for a peer on the service stream (145); 0 sent, -1 refused.
  std::function<int(const std::string& peer, int channel, int32_t length, const void* data)> wrap = nullptr;
  std::function<bool()> serviceStreamExists = nullptr;
  // Ends the direct share before a relayed one starts; restores it after the last one ends.
  std::function<void()> endDirectShare = nullptr;
  std::function<void()> restoreDirectShare = nullptr;
  // Tells the peer the share ended (241).
  std::function<void(const std::string& peer)> sendShareDisconnect = nullptr;
  std::function<void()> pollLanService = nullptr;
  // The host's whiteboard and sound, for what a relayed viewer draws (channel 8) and says
  // (channel 6).
  std::function<void(const uint8_t* data, int32_t length)> whiteboardArrived = nullptr;
  std::function<void(const uint8_t* data, int32_t length)> soundArrived = nullptr;
};

class relayedShares {
 public:
  explicit relayedShares(relayedSharesServices services);
  ~relayedShares();

  // The service asked for a relayed share with peer: any share in slot 0 goes, the direct
  // share ends, and the new share starts. 1 when it runs, -1 when the display's depth
  // cannot be shared.
  int32_t startRelayedShare(const std::string& peer);
  // Every tick, in the session driver's order.
  void maintainSharingPassThrough();
  // Removes the share in slot without a word.
  void deleteShareArray(int32_t slot);
  // The main window's Disconnect while a relayed share runs: the peer is told (241).
  void disconnectShare();

  // ---- from the service
  // 146: a relayed message from peer on a relayed channel.
  void unwrap(const std::string& peer, int channel, const uint8_t* data, int32_t length);
  // 163: one relayed display message delivered.
  void displayDelivered();
  // 168: the text to show later, or "" when nothing is to be shown.
  std::string peerOffline(const std::string& user);
  void viewerLeft();  // 240
  void sharerLeft();  // 242
  // Sends a message of the host's own (a whiteboard shape) to the relayed viewer of slot 0
  // on its session channel; false when no relayed viewer is ready for it.
  bool sendToRelayedViewer(int channel, const uint8_t* data, int32_t length);
  // Counts one wrapped display message sent.
  void displaySent() { ++relayDisplayOutstanding_; }

  bool running() const { return sharesArray_[0] != nullptr; }
  desktopShareClass* share(int32_t slot) const { return sharesArray_[size_t(slot)].get(); }
  int32_t relayDisplayOutstanding() const { return relayDisplayOutstanding_; }
  int32_t nextAvailableShare() const { return nextAvailableShare_; }

 private:
  void removeSlot(int32_t slot, bool restoreWhenLast = true);
  std::unique_ptr<desktopShareClass> makeShare(const std::string& peer);

  relayedSharesServices services_;
  std::array<std::unique_ptr<desktopShareClass>, sharesArraySize> sharesArray_;
  std::array<bool, sharesArraySize> slotBusy_{};
  int32_t nextAvailableShare_ = 0;
  desktopShareClass* mainShare_ = nullptr;
  std::unique_ptr<streamServer> mainServer_;
  int32_t relayDisplayOutstanding_ = 0;
  bool directShareEnded_ = false;
};

}  // namespace pendrel
