#pragma once
// Sound both ways on channel 6: the microphone is recorded continuously, each newly recorded
// span is converted, silenced and measured, sent to the viewer and optionally played here;
// sound from the viewer is collected briefly in a delay buffer and played through one of
// four play buffers. The window's switches and levels live here too, so the shell only draws
// them.
//
// Threads: the recorder's worker fills the recording buffer and raises haveRecordedData; the
// speakers' thread marks play buffers free. Both only touch atomics here. Everything else
// runs on the main thread (the session driver or its timer task).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_link.h"
#include "channels/sound_samples.h"
#include "platform/sound_input.h"
#include "platform/sound_output.h"
#include "platform/ticks.h"

namespace pendrel {

inline constexpr int32_t milliSecondsToRecord = 2000;
// Take over a span once it is this long (8000 / recordTime with recordTime 0.125), or once
// no more than this many words remain to the buffer's end.
inline constexpr int32_t takeOverBytes = 64000;
// Ticks (C-clock units) the delay buffer collects before it is played.
inline constexpr uint32_t playDelayTicks = 8;
inline constexpr int32_t playBufferCount = 4;

class sessionSound {
 public:
  sessionSound(soundSource& microphone, soundSink& speakers, const tickClock& clock);
  ~sessionSound();
  sessionSound(const sessionSound&) = delete;
  sessionSound& operator=(const sessionSound&) = delete;

  void attach(channelLink* link) { link_ = link; }

  // ---- recording
  // 0 on success; -1 with the reason in soundErrorString().
  int32_t initSoundIn();
  void closeSoundIn();
  bool turnOnRecording();
  bool recordSeconds(int32_t milliseconds);
  // The recorder's completion notice (its worker thread): stores the count, raises a flag.
  void recordingFinished(int32_t bytes);
  // Takes over newly recorded sound.
  void soundMaintainIn();
  bool recorderOpen() const { return recorderOpen_; }
  const std::string& soundErrorString() const { return soundErrorString_; }

  // ---- sending
  void sendRecordedDataI(const uint8_t* samples, int32_t length, int32_t level);
  int sendRecordedData(const uint8_t* samples, int32_t length, int32_t level);

  // ---- speakers
  int32_t initSoundOut();
  void closeSoundOut();
  bool soundInitialized() const { return soundInitialized_; }
  void playSoundOut(const uint8_t* samples, int32_t length);
  void playSoundOutNow();

  // ---- channel 6
  void soundCallBack(const uint8_t* data, int32_t length);

  // ---- switches and levels (the sound window's)
  bool sendSoundToRemote = false;
  bool playThrough = false;
  bool playSoundFromRemote = false;
  int32_t microphoneLevel = 0;
  int32_t speakerLevel = 0;

  // ---- counts, for the window and tests
  int32_t soundsLost() const { return soundsLost_; }
  int32_t messagesRefused() const { return messagesRefused_; }
  int32_t messagesSent() const { return messagesSent_; }
  int32_t delayBufferPos() const { return delayBufferPos_; }
  int32_t currentMarkInBuffer() const { return currentMarkInBuffer_; }
  bool didOneFullBuffer() const { return didOneFullBuffer_; }
  // Called with every span taken over, after conversion and silencing (tests, benchmarks).
  void onSpanTaken(std::function<void(const uint8_t*, int32_t, int32_t level)> observer) {
    spanObserver_ = std::move(observer);
  }

 private:
  int32_t findEndOfNewSound() const;
  int32_t convertSpan(int32_t firstWord, int32_t words);

  soundRecorder recorder_;
  soundSink& speakers_;
  const tickClock& clock_;
  channelLink* link_ = nullptr;
  std::function<void(const uint8_t*, int32_t, int32_t)> spanObserver_;

  // Recording.
  bool recorderOpen_ = false;
  bool userWantsRecord_ = false;
  bool didOneFullBuffer_ = false;
  std::unique_ptr<recordingBuffer> soundBytesIn_;
  std::atomic<int32_t> fullReadSize_{0};
  std::atomic<bool> haveRecordedData_{false};
  int32_t currentMarkInBuffer_ = 0;
  int32_t lengthFactor_ = 1;
  soundFormat deviceFormat_;
  soundConverter converter_;
  std::vector<uint8_t> spanBytes_;
  std::vector<uint8_t> convertedPtr_;
  std::string soundErrorString_;

  // Playing.
  bool soundInitialized_ = false;
  std::array<std::vector<uint8_t>, playBufferCount> playBuffers_;
  std::array<std::atomic<bool>, playBufferCount> dataPtrIsFree_;
  std::vector<uint8_t> delayBuffer_;
  int32_t delayBufferPos_ = 0;
  bool playedOnce_ = false;
  uint32_t soundLastPlayed_ = 0;
  int32_t soundsLost_ = 0;

  // Receiving and sending.
  std::vector<uint8_t> receivedSamples_;
  std::vector<uint8_t> message_;
  int32_t messagesRefused_ = 0;
  int32_t messagesSent_ = 0;
};

// The rules between the sound window's check boxes (after every change): which boxes are
// enabled and which stay checked.
struct soundBoxes {
  bool microphone = false, speakers = false, playThrough = false, sendRecorded = false, playReceived = false;
  bool playThroughEnabled = false, sendRecordedEnabled = false, playReceivedEnabled = false;
};
soundBoxes adjustSoundBoxes(soundBoxes boxes);

}  // namespace pendrel
