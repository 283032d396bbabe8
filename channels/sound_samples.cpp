/*
 * Prepares recorded sound for the session and moves it in and out of channel-6 messages. A
 * soundConverter is started with begin, fed spans through convert and emptied with flush; its
 * phase, sum and count carry an unfinished output sample from one span to the next. The level that
 * cutWhiteNoise returns has the same 0 to 8 range that readSoundMessage enforces on a received
 * one.
 */
#include "channels/sound_samples.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/packing.h"

namespace pendrel {

// Each deviation is added before its sample is silenced. Samples 120, 129, 128 and 133 give (8 + 1
// + 0 + 5) / 4 = 3.5, so level 3, and the 129 becomes 128. An empty span gives level 0.
int32_t cutWhiteNoise(uint8_t* samples, int32_t length, double* meanDeviation) {
  int64_t deviation = 0;
  for (int32_t index = 0; index < length; ++index) {
    deviation += std::abs(static_cast<int32_t>(samples[index]) - 128);
    if (samples[index] >= 127 && samples[index] <= 129) samples[index] = 128;
  }
  const double mean = length > 0 ? static_cast<double>(deviation) / length : 0.0;
  if (meanDeviation) *meanDeviation = mean;
  return mean > highestSoundLevel ? highestSoundLevel : static_cast<int32_t>(mean);
}

void soundConverter::begin(const soundFormat& from) {
  from_ = from;
  phase_ = 0;
  sum_ = 0;
  count_ = 0;
  last_ = 128;
}

int32_t soundConverter::frameValue(const uint8_t* frame) const {
  int32_t total = 0;
  for (int32_t channel = 0; channel < from_.channels; ++channel) {
    const uint8_t* sample = frame + channel * from_.sampleBytes;
    if (from_.sampleBytes == 1) {
      total += sample[0];
    } else {
      // Little-endian signed 16-bit sound keeps its high byte, moved to the unsigned scale: -32768
      // becomes 0, 0 becomes 128 and 32767 becomes 255.
      const int16_t value = static_cast<int16_t>(sample[0] | (sample[1] << 8));
      total += (value >> 8) + 128;
    }
  }
  return total / std::max(1, from_.channels);
}

int32_t soundConverter::convert(const uint8_t* input, int32_t frames, uint8_t* output, int32_t capacity) {
  const int64_t rate = std::max(1, from_.sampleRate);
  const int64_t target = sessionSoundFormat.sampleRate;
  int32_t written = 0;
  for (int32_t index = 0; index < frames; ++index) {
    sum_ += frameValue(input + static_cast<size_t>(index) * static_cast<size_t>(from_.frameBytes()));
    ++count_;
    // At 44100 Hz phase_ reaches 48000 on the sixth frame: one sample goes out, the mean of six
    // frames, and 3900 carries over. At 4000 Hz one frame passes the test twice, and the second
    // sample repeats last_ because count_ is 0 by then.
    phase_ += target;
    // Each output sample spans rate / 8000 input frames; a lower input rate repeats samples.
    while (phase_ >= rate) {
      phase_ -= rate;
      if (count_ > 0) last_ = static_cast<int32_t>(sum_ / count_);
      sum_ = 0;
      count_ = 0;
      // Samples beyond capacity are dropped while the phase moves on, so output needs room for the
      // whole span.
      if (written < capacity) output[written++] = static_cast<uint8_t>(std::clamp(last_, 0, 255));
    }
  }
  return written;
}

int32_t soundConverter::flush(uint8_t* output, int32_t capacity) {
  if (count_ == 0 || capacity <= 0) return 0;
  output[0] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(sum_ / count_), 0, 255));
  sum_ = 0;
  count_ = 0;
  phase_ = 0;
  return 1;
}

int32_t packSoundMessage(uint8_t* out, const uint8_t* samples, int32_t length, int32_t level) {
  if (length <= 0 || length > soundBufferBytes) return -1;
  int32_t offset = 0;
  stuffChar(out, &offset, soundMessageType);
  const int32_t lengthAt = offset;
  // The packed length is known only after compression, so its two bytes are skipped here and
  // filled in afterwards.
  offset += 2;
  const int32_t packed = compress_block(samples, out + offset, length);
  int32_t at = lengthAt;
  stuffShort(out, &at, packed);
  offset += packed;
  stuffChar(out, &offset, level);
  return offset;
}

bool readSoundMessage(const uint8_t* data, int32_t length, uint8_t* samples, unpackedSound& sound) {
  byteReader reader(data, length);
  reader.skip(1);  // the type is not examined
  const int32_t packed = reader.readShort();
  if (!reader.ok() || packed <= 0) return false;
  const uint8_t* bytes = reader.take(packed);
  const int32_t level = reader.readChar();
  if (!bytes || !reader.ok()) return false;
  const int32_t unpacked = expand_block(bytes, packed, samples, soundBufferBytes);
  if (unpacked <= 0) return false;
  sound.length = unpacked;
  sound.level = std::clamp(level, 0, highestSoundLevel);
  return true;
}

}  // namespace pendrel
