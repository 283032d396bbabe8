/*
 * Records from and plays to a PulseAudio server through blocking pa_simple streams, one per
 * object, both in the session format. A non-null stream_ marks an object as open: a second open
 * changes nothing, and reads and writes without a stream fail. The recording side blocks whoever
 * calls read(), in small steps; the playing side is written to by the player thread of
 * queuedSoundSink, which has its device opened before that thread starts and closed after it has
 * ended.
 */
#include "platform/pulse_sound.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>

namespace pendrel {
namespace {

constexpr const char* applicationName = "Pendrel";
// Reads of 25 ms: short enough that a closing recorder never waits long for its worker.
constexpr int32_t readBytes = 200;

pa_sample_spec sessionSpec() {
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_U8;
  spec.rate = static_cast<uint32_t>(sessionSoundFormat.sampleRate);
  spec.channels = static_cast<uint8_t>(sessionSoundFormat.channels);
  return spec;
}

}  // namespace

bool pulseSoundSource::open(std::string& error) {
  if (stream_) return true;
  const pa_sample_spec spec = sessionSpec();
  pa_buffer_attr attributes;
  // The value -1 leaves a field to the server's default. Only fragsize, the amount of recorded
  // sound delivered at a time, is chosen here, to match one read.
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = static_cast<uint32_t>(-1);
  attributes.prebuf = static_cast<uint32_t>(-1);
  attributes.minreq = static_cast<uint32_t>(-1);
  attributes.fragsize = readBytes;
  int code = 0;
  stream_ = pa_simple_new(nullptr, applicationName, PA_STREAM_RECORD, nullptr, "Microphone", &spec, nullptr,
                          &attributes, &code);
  if (!stream_) {
    error = std::string("Could not open microphone. (") + pa_strerror(code) + ")";
    return false;
  }
  return true;
}

int32_t pulseSoundSource::read(uint8_t* into, int32_t capacity) {
  if (!stream_) return -1;
  // pa_simple_read blocks until count bytes are there, so this cap bounds the wait: with a
  // capacity of 1024 it still asks for 200 bytes, 25 ms at 8000 bytes a second.
  const int32_t count = std::min(capacity, readBytes);
  if (count <= 0) return 0;
  int code = 0;
  if (pa_simple_read(stream_, into, static_cast<size_t>(count), &code) < 0) return -1;
  return count;
}

void pulseSoundSource::close() {
  if (!stream_) return;
  pa_simple_free(stream_);
  stream_ = nullptr;
}

bool pulseSoundSink::openDevice(std::string& error) {
  if (stream_) return true;
  const pa_sample_spec spec = sessionSpec();
  int code = 0;
  stream_ = pa_simple_new(nullptr, applicationName, PA_STREAM_PLAYBACK, nullptr, "Remote sound", &spec, nullptr,
                          nullptr, &code);
  if (!stream_) {
    error = std::string("Could not open the speakers. (") + pa_strerror(code) + ")";
    return false;
  }
  return true;
}

bool pulseSoundSink::writeDevice(const uint8_t* samples, int32_t length) {
  if (!stream_ || length <= 0) return false;
  int code = 0;
  return pa_simple_write(stream_, samples, static_cast<size_t>(length), &code) >= 0;
}

void pulseSoundSink::closeDevice() {
  if (!stream_) return;
  int code = 0;
  // Waits until the server has played what was written; freeing the stream at once would cut off
  // the end of the sound.
  pa_simple_drain(stream_, &code);
  pa_simple_free(stream_);
  stream_ = nullptr;
}

}  // namespace pendrel
