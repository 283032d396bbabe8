/*
 * Finds the words the recorder has overwritten since the last look, converts and silences them,
 * passes the span on to the sending and play-through paths, and puts the marker back so that the
 * next round can be told from this one. Sound from the viewer enters through soundCallBack and
 * shares playSoundOut, and with it the delay buffer, with play-through. initSoundIn must succeed
 * before recording can start and initSoundOut before anything is heard; without them recording is
 * refused and sound is dropped.
 */
#include "channels/session_sound.h"

#include <algorithm>
#include <cstring>

#include "session/session_messages.h"

namespace pendrel {

sessionSound::sessionSound(soundSource& microphone, soundSink& speakers, const tickClock& clock)
    : recorder_(microphone),
      speakers_(speakers),
      clock_(clock),
      convertedPtr_(soundBufferBytes),
      delayBuffer_(soundBufferBytes),
      receivedSamples_(soundBufferBytes),
      message_(soundMessageCapacity) {
  // Sized once like the delay buffer, so a full delay buffer fits and the pointers handed to the
  // speakers stay valid.
  for (auto& buffer : playBuffers_) buffer.resize(soundBufferBytes);
  for (auto& free : dataPtrIsFree_) free = true;
}

sessionSound::~sessionSound() {
  closeSoundIn();
  closeSoundOut();
}

// ---- recording

int32_t sessionSound::initSoundIn() {
  if (recorderOpen_) {
    soundErrorString_ = "Microphone already open by you.";
    return -1;
  }
  std::string reason;
  if (!recorder_.open(reason)) {
    soundErrorString_ = "Could not open microphone.";
    return -1;
  }
  deviceFormat_ = recorder_.format();
  // A format outside mono or stereo with 1 or 2 byte samples closes the recorder again, so a
  // failed call leaves nothing open.
  const bool usable = deviceFormat_.sampleRate > 0 && (deviceFormat_.channels == 1 || deviceFormat_.channels == 2) &&
                      (deviceFormat_.sampleBytes == 1 || deviceFormat_.sampleBytes == 2);
  if (!usable) {
    recorder_.close();
    soundErrorString_ = "Could not get sound format.";
    return -1;
  }
  soundBytesIn_ = std::make_unique<recordingBuffer>(deviceFormat_.bytesFor(milliSecondsToRecord));
  spanBytes_.assign(static_cast<size_t>(soundBytesIn_->bytes()), 0);
  converter_.begin(deviceFormat_);
  lengthFactor_ = deviceFormat_.frameBytes();
  currentMarkInBuffer_ = 0;
  didOneFullBuffer_ = false;
  fullReadSize_ = 0;
  haveRecordedData_ = false;
  recorderOpen_ = true;
  return 0;
}

void sessionSound::closeSoundIn() {
  // The recorder is closed before its buffer is released below, because its worker writes into
  // that buffer.
  recorder_.close();
  userWantsRecord_ = false;
  recorderOpen_ = false;
  didOneFullBuffer_ = false;
  haveRecordedData_ = false;
  currentMarkInBuffer_ = 0;
  soundBytesIn_.reset();
}

bool sessionSound::turnOnRecording() {
  userWantsRecord_ = true;
  return recordSeconds(milliSecondsToRecord);
}

bool sessionSound::recordSeconds(int32_t milliseconds) {
  if (!recorderOpen_ || !soundBytesIn_) return false;
  return recorder_.record(*soundBytesIn_, deviceFormat_.bytesFor(milliseconds),
                          [this](int32_t bytes) { recordingFinished(bytes); });
}

void sessionSound::recordingFinished(int32_t bytes) {
  // The count goes in before the flag: the release store pairs with the acquire exchange in
  // soundMaintainIn, so whoever sees the flag also sees this count.
  fullReadSize_.store(bytes, std::memory_order_relaxed);
  haveRecordedData_.store(true, std::memory_order_release);
}

// The first word after the mark that still holds the marker, or the end of the last full
// recording.
int32_t sessionSound::findEndOfNewSound() const {
  // Whole words only: 40002 bytes give 10000. Until a recording has finished the count is 0 and
  // the whole buffer is searched.
  const int32_t fullWords = fullReadSize_.load(std::memory_order_relaxed) / 4;
  const int32_t end = fullWords > 0 ? std::min(fullWords, soundBytesIn_->words()) : soundBytesIn_->words();
  int32_t word = currentMarkInBuffer_;
  while (word < end && !soundBytesIn_->unused(word)) ++word;
  return word;
}

int32_t sessionSound::convertSpan(int32_t firstWord, int32_t words) {
  soundBytesIn_->copyWords(firstWord, words, spanBytes_.data());
  // Words are 4 bytes, frames depend on the device: 16000 words are 16000 frames of 4 bytes, or
  // 64000 frames of 1 byte.
  const int32_t frames = words * 4 / lengthFactor_;
  int32_t length = converter_.convert(spanBytes_.data(), frames, convertedPtr_.data(), soundBufferBytes);
  length += converter_.flush(convertedPtr_.data() + length, soundBufferBytes - length);
  return length;
}

void sessionSound::soundMaintainIn() {
  if (!recorderOpen_ || !soundBytesIn_) return;
  const int32_t mark = currentMarkInBuffer_;
  // Before the first full buffer there are no markers, so nothing could be told apart. Looking at
  // the mark's own word first avoids a search when nothing new has arrived.
  if (didOneFullBuffer_ && mark < soundBytesIn_->words() && !soundBytesIn_->unused(mark)) {
    const int32_t found = findEndOfNewSound();
    const int32_t words = found - mark;
    const bool longEnough = static_cast<int64_t>(words) * 4 >= takeOverBytes;
    // Close to the end a span of any length is taken, since it may never grow to takeOverBytes. In
    // a buffer of 88200 words this holds from mark 24200 on; before that a span needs 16000 words.
    const bool nearTheEnd = soundBytesIn_->words() - mark <= takeOverBytes;
    if (words > 0 && (longEnough || nearTheEnd)) {
      const int32_t length = convertSpan(mark, words);
      const int32_t level = cutWhiteNoise(convertedPtr_.data(), length);
      microphoneLevel = level;
      if (spanObserver_) spanObserver_(convertedPtr_.data(), length, level);
      if (sendSoundToRemote && link_ && link_->remoteWillPlaySound())
        sendRecordedDataI(convertedPtr_.data(), length, level);
      if (playThrough) {
        speakerLevel = microphoneLevel;
        playSoundOut(convertedPtr_.data(), length);
      }
      // Without the marker back in place, these words would look new again on the next round,
      // before the recorder had reached them.
      soundBytesIn_->mark(mark, words);
      currentMarkInBuffer_ = found >= soundBytesIn_->words() ? 0 : found;
    }
  }
  // Handled after the take-over above, so the finished recording is looked at once more before the
  // next one starts. The exchange clears the flag, so each notice restarts recording at most once.
  if (haveRecordedData_.exchange(false, std::memory_order_acquire)) {
    // The first recording only fills the buffer: it is thrown away, and from then on the
    // recorder writes into a buffer whose unwritten words hold the marker.
    if (!didOneFullBuffer_) {
      soundBytesIn_->markAll();
      currentMarkInBuffer_ = 0;
      didOneFullBuffer_ = true;
    }
    if (userWantsRecord_) recordSeconds(milliSecondsToRecord);
  }
}

// ---- sending

void sessionSound::sendRecordedDataI(const uint8_t* samples, int32_t length, int32_t level) {
  if (!link_ || !link_->viewerConnected() || length <= 0) return;
  if (!link_->viewerIsPalm()) {
    sendRecordedData(samples, length, level);
    return;
  }
  // A handheld viewer gets the span in pieces of palmSoundPiece bytes, the last one holding the
  // rest; each carries the level measured over the whole span.
  for (int32_t offset = 0; offset < length; offset += palmSoundPiece)
    sendRecordedData(samples + offset, std::min(palmSoundPiece, length - offset), level);
}

int sessionSound::sendRecordedData(const uint8_t* samples, int32_t length, int32_t level) {
  if (!link_ || !link_->canSendOnChannel(soundChannel)) return -1;
  const int32_t size = packSoundMessage(message_.data(), samples, length, level);
  if (size < 0) return -1;
  const int sent = link_->sendOnChannel(soundChannel, message_.data(), size);
  // Counts only messages the link accepted; a closed channel or a failed packing has already
  // returned -1.
  if (sent >= 0) ++messagesSent_;
  return sent;
}

// ---- speakers

int32_t sessionSound::initSoundOut() {
  if (soundInitialized_) return 0;
  std::string reason;
  if (!speakers_.open(reason)) {
    soundErrorString_ = "Could not open speakers.";
    return -1;
  }
  for (auto& free : dataPtrIsFree_) free = true;
  delayBufferPos_ = 0;
  playedOnce_ = false;
  soundInitialized_ = true;
  return 0;
}

void sessionSound::closeSoundOut() {
  if (!soundInitialized_) return;
  speakers_.close();
  for (auto& free : dataPtrIsFree_) free = true;
  delayBufferPos_ = 0;
  soundInitialized_ = false;
}

void sessionSound::playSoundOut(const uint8_t* samples, int32_t length) {
  if (!soundInitialized_) return;
  const uint32_t now = clock_.tickCount();
  // The first sound starts the delay clock. Otherwise it would be measured from an old time and
  // could be played without any collecting.
  if (!playedOnce_) {
    playedOnce_ = true;
    soundLastPlayed_ = now;
  }
  // A piece that does not fit whole is dropped, not cut, and what was collected before it stays.
  if (length > 0 && delayBufferPos_ + length <= soundBufferBytes - 1) {
    std::memcpy(delayBuffer_.data() + delayBufferPos_, samples, static_cast<size_t>(length));
    delayBufferPos_ += length;
  }
  // The unsigned difference survives a wrap of the tick counter. With the last play at tick 100, a
  // call at 108 still collects and one at 109 plays. Only a call to this method triggers playing;
  // no timer does it.
  if (now - soundLastPlayed_ > playDelayTicks) {
    playSoundOutNow();
    delayBufferPos_ = 0;
    soundLastPlayed_ = now;
  }
}

void sessionSound::playSoundOutNow() {
  if (delayBufferPos_ <= 0) return;
  for (int32_t index = 0; index < playBufferCount; ++index) {
    if (!dataPtrIsFree_[index].load(std::memory_order_acquire)) continue;
    // Marked as taken before play is called, so a completion notice arriving at once is not
    // overwritten. The acquire load above pairs with the release store in that notice.
    dataPtrIsFree_[index].store(false, std::memory_order_relaxed);
    std::memcpy(playBuffers_[index].data(), delayBuffer_.data(), static_cast<size_t>(delayBufferPos_));
    const bool queued = speakers_.play(playBuffers_[index].data(), delayBufferPos_, [this, index] {
      dataPtrIsFree_[index].store(true, std::memory_order_release);
    });
    // A refused sound gives its buffer back here; it is not counted in soundsLost_.
    if (!queued) dataPtrIsFree_[index] = true;
    return;
  }
  // Reached only when all the play buffers are busy. The caller empties the delay buffer
  // regardless, so this sound is gone.
  ++soundsLost_;
}

// ---- channel 6

void sessionSound::soundCallBack(const uint8_t* data, int32_t length) {
  unpackedSound sound;
  if (!readSoundMessage(data, length, receivedSamples_.data(), sound)) {
    ++messagesRefused_;
    return;
  }
  // The level follows each readable message, even when its sound is not played.
  speakerLevel = sound.level;
  // With the speakers off, or the user not wanting the remote's sound, it is discarded.
  if (playSoundFromRemote) playSoundOut(receivedSamples_.data(), sound.length);
}

soundBoxes adjustSoundBoxes(soundBoxes boxes) {
  // Losing a device disables and unchecks what depends on it: with the microphone off, playThrough
  // and sendRecorded are cleared while playReceived stays if the speakers are on. Getting the
  // device back enables the boxes but does not check them again.
  boxes.playThroughEnabled = boxes.microphone && boxes.speakers;
  if (!boxes.playThroughEnabled) boxes.playThrough = false;
  boxes.sendRecordedEnabled = boxes.microphone;
  if (!boxes.sendRecordedEnabled) boxes.sendRecorded = false;
  boxes.playReceivedEnabled = boxes.speakers;
  if (!boxes.playReceivedEnabled) boxes.playReceived = false;
  return boxes;
}

}  // namespace pendrel
