#pragma once
// What a collaboration channel needs of the desktop session it runs beside: whether a viewer
// is there to talk to, the session's send rule and pacing on a channel, its acknowledgements,
// and what the viewer said it wants. The host's session implements it; so can a test.

#include <cstdint>

namespace pendrel {

class channelLink {
 public:
  virtual ~channelLink() = default;
  // A proven viewer's session has been announced: side-channel messages may go to it.
  virtual bool viewerConnected() const = 0;
  // The viewer said it is a handheld ("PALM").
  virtual bool viewerIsPalm() const = 0;
  // The pacing test of the channel (its allowance, the acknowledgement back-log).
  virtual bool canSendOnChannel(int channel) const = 0;
  // Sends one message under the session's send rule; -1 when nothing went out.
  virtual int sendOnChannel(int channel, const uint8_t* data, int32_t length) = 0;
  virtual void sendAck(int channel) = 0;
  // Nothing waits to go out on the viewer's stream.
  virtual bool outputIdle() const = 0;
  // The viewer's own choices (channel-1 types 30, 32 and 33).
  virtual bool remoteWillPlaySound() const = 0;
  virtual bool remoteWillPlayVideo() const = 0;
  virtual int32_t userCameraBitDepth() const = 0;
};

}  // namespace pendrel
