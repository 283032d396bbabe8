#pragma once
// The microphone and the speakers through the PulseAudio simple API (also served by
// PipeWire desktops): both record and play unsigned 8-bit mono at 8000 Hz, the server doing
// any conversion from the device's own format. The server is the user's default (or the one
// PULSE_SERVER names).

#include <string>

#include "platform/sound_input.h"
#include "platform/sound_output.h"

struct pa_simple;

namespace pendrel {

class pulseSoundSource final : public soundSource {
 public:
  ~pulseSoundSource() override { close(); }
  bool open(std::string& error) override;
  soundFormat format() const override { return sessionSoundFormat; }
  int32_t read(uint8_t* into, int32_t capacity) override;
  void close() override;

 private:
  pa_simple* stream_ = nullptr;
};

class pulseSoundSink final : public queuedSoundSink {
 public:
  ~pulseSoundSink() override { stopPlayer(); }

 protected:
  bool openDevice(std::string& error) override;
  bool writeDevice(const uint8_t* samples, int32_t length) override;
  void closeDevice() override;

 private:
  pa_simple* stream_ = nullptr;
};

}  // namespace pendrel
