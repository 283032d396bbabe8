#pragma once
// A private PulseAudio daemon for one test: started in a temporary folder with a null sink
// (whose monitor is the default source, so what is played can be recorded back) and a
// socket of its own; ended by pid when the object goes away. Programs reach it through
// environment(); this process through pulseServer().
//
// Runs as root too (CI machines): the daemon is told --system=false, and its runtime and
// home folders are the temporary one.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace pendrel::testsupport {

class pulseDaemon {
 public:
  pulseDaemon() = default;
  ~pulseDaemon();
  pulseDaemon(const pulseDaemon&) = delete;
  pulseDaemon& operator=(const pulseDaemon&) = delete;

  // False (with the reason in whyNot()) when pulseaudio is not installed or did not start.
  bool start();
  void stop();
  const std::string& whyNot() const { return whyNot_; }
  // "unix:/tmp/.../socket"
  const std::string& pulseServer() const { return server_; }
  // PULSE_SERVER and the runtime folder, for childProcess::start; setenv() for this process.
  std::vector<std::string> environment() const;
  void useInThisProcess() const;
  // The null sink's name and its monitor source's.
  static constexpr const char* sinkName = "pendrel_test_sink";
  std::string monitorName() const { return std::string(sinkName) + ".monitor"; }

 private:
  childProcess daemon_;
  std::string folder_;
  std::string server_;
  std::string whyNot_;
};

// A tone of frequency Hz as unsigned 8-bit mono samples at 8000 Hz, amplitude around 128.
std::vector<uint8_t> toneSamples(double frequency, int32_t count, double amplitude = 60);
// The strongest frequency (Goertzel over 50 to 3500 Hz in 10 Hz steps) in unsigned 8-bit
// mono samples at 8000 Hz; 0 for silence.
double strongestFrequency(const std::vector<uint8_t>& samples);
// The mean of |sample - 128|.
double meanDeviation(const std::vector<uint8_t>& samples);

}  // namespace pendrel::testsupport
