#pragma once
// A session stand-in for the sound and the camera: it keeps every message sent per channel,
// paces channels with an allowance like the stream does, and says what the viewer chose.

#include <cstdint>
#include <map>
#include <vector>

#include "channels/channel_link.h"

namespace pendrel::testing {

class fakeLink final : public channelLink {
 public:
  bool viewerConnected() const override { return connected; }
  bool viewerIsPalm() const override { return palm; }
  bool canSendOnChannel(int channel) const override {
    auto allowance = allowances.find(channel);
    if (allowance == allowances.end() || allowance->second == 0) return connected;
    auto open = outstanding.find(channel);
    return connected && (open == outstanding.end() || open->second < allowance->second);
  }
  int sendOnChannel(int channel, const uint8_t* data, int32_t length) override {
    if (!connected) return -1;
    sent.push_back({channel, std::vector<uint8_t>(data, data + length)});
    ++outstanding[channel];
    return length;
  }
  void sendAck(int channel) override { acks.push_back(channel); }
  bool outputIdle() const override { return idle; }
  bool remoteWillPlaySound() const override { return willPlaySound; }
  bool remoteWillPlayVideo() const override { return willPlayVideo; }
  int32_t userCameraBitDepth() const override { return cameraDepth; }

  // The viewer acknowledged one message on channel.
  void acknowledge(int channel) { --outstanding[channel]; }
  std::vector<std::vector<uint8_t>> sentOn(int channel) const {
    std::vector<std::vector<uint8_t>> messages;
    for (const auto& message : sent)
      if (message.channel == channel) messages.push_back(message.data);
    return messages;
  }

  struct message {
    int channel;
    std::vector<uint8_t> data;
  };
  bool connected = true;
  bool palm = false;
  bool idle = true;
  bool willPlaySound = true;
  bool willPlayVideo = true;
  int32_t cameraDepth = 16;
  std::map<int, int32_t> allowances{{11, 1}};
  std::map<int, int32_t> outstanding;
  std::vector<message> sent;
  std::vector<int> acks;
};

}  // namespace pendrel::testing
