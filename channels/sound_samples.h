#pragma once
// Sound samples as the session carries them (unsigned 8-bit mono at 8000 Hz, 128 silence):
// silencing and level, the conversion from a recorder's format, and the channel-6 message.

#include <cstdint>

#include "foundation/byte_reader.h"
#include "platform/sound_input.h"
#include "screen/block_codec.h"

namespace pendrel {

inline constexpr int32_t soundMessageType = 28;
inline constexpr int32_t soundBufferBytes = 20000;   // conversion, delay, play and receive buffers
inline constexpr int32_t palmSoundPiece = 1000;      // a handheld viewer gets sound in pieces
inline constexpr int32_t highestSoundLevel = 8;
// The longest channel-6 message: type, length, the packed samples of one buffer, level.
inline constexpr int32_t soundMessageCapacity = 1 + 2 + compressBlockBound(soundBufferBytes) + 1;

// Silences near-silent samples (127, 128 and 129 become 128) and returns the level: the mean
// of |sample - 128| before silencing, truncated, and 8 when it exceeds 8.0. meanDeviation
// (when given) receives that mean.
int32_t cutWhiteNoise(uint8_t* samples, int32_t length, double* meanDeviation = nullptr);

// Converts a recorder's sound to the session's form, keeping its place between calls so
// consecutive spans join without a seam. Lower rates are taken as the mean of each output
// sample's input frames; channels are mixed.
class soundConverter {
 public:
  void begin(const soundFormat& from);
  // Converts frames whole frames of input; returns the samples written (at most capacity).
  int32_t convert(const uint8_t* input, int32_t frames, uint8_t* output, int32_t capacity);
  // What is left of a partly gathered output sample; returns 0 or 1 sample.
  int32_t flush(uint8_t* output, int32_t capacity);

 private:
  int32_t frameValue(const uint8_t* frame) const;

  soundFormat from_;
  int64_t phase_ = 0;
  int64_t sum_ = 0;
  int32_t count_ = 0;
  int32_t last_ = 128;
};

// Channel 6: type 28, short packed length n, n bytes of packed samples, char level.
// Returns the message length (out holds soundMessageCapacity bytes), or -1 when length is
// not 1 to soundBufferBytes.
int32_t packSoundMessage(uint8_t* out, const uint8_t* samples, int32_t length, int32_t level);
// Unpacks a sound message into samples (soundBufferBytes). False when the message is cut
// short, its packed length runs past it or the samples do not unpack.
struct unpackedSound {
  int32_t length = 0;
  int32_t level = 0;  // 0 to 8
};
bool readSoundMessage(const uint8_t* data, int32_t length, uint8_t* samples, unpackedSound& sound);

}  // namespace pendrel
