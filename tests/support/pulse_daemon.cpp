/*
 * Runs a throwaway PulseAudio server and supplies the arithmetic for making and measuring test
 * tones. start() fixes folder_ and server_, launches the daemon through childProcess and probes
 * until a stream opens; environment() and useInThisProcess() build on those two values, so they
 * belong after start(). toneSamples() makes a known signal, which strongestFrequency() and
 * meanDeviation() can measure by pitch and loudness.
 */
#include "tests/support/pulse_daemon.h"

#include <pulse/simple.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace pendrel::testsupport {

pulseDaemon::~pulseDaemon() { stop(); }

std::vector<std::string> pulseDaemon::environment() const {
  return {"PULSE_SERVER=" + server_, "PULSE_RUNTIME_PATH=" + folder_ + "/runtime", "PULSE_SINK=" + std::string(sinkName),
          "PULSE_SOURCE=" + monitorName()};
}

void pulseDaemon::useInThisProcess() const {
  for (const std::string& entry : environment()) {
    const size_t equals = entry.find('=');
    // Changes this process's environment, so children started later through childProcess inherit
    // it too.
    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
}

bool pulseDaemon::start() {
  // childProcess::start() returns true even when exec fails, so a missing program is caught here.
  if (access("/usr/bin/pulseaudio", X_OK) != 0) {
    whyNot_ = "pulseaudio is not installed (Debian package pulseaudio)";
    return false;
  }
  char pattern[] = "/tmp/pendrel-pulse-XXXXXX";
  if (!mkdtemp(pattern)) {
    whyNot_ = "no temporary folder";
    return false;
  }
  folder_ = pattern;
  std::filesystem::create_directories(folder_ + "/runtime");
  server_ = "unix:" + folder_ + "/socket";
  // Without daemonizing, the pid childProcess holds is the server itself; -n skips the default
  // startup script, leaving the two modules loaded here.
  const std::vector<std::string> arguments = {
      "--daemonize=no", "--exit-idle-time=-1", "-n", "--system=false", "--disallow-exit", "--use-pid-file=no",
      "--load=module-null-sink sink_name=" + std::string(sinkName),
      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + folder_ + "/socket"};
  const std::vector<std::string> daemonEnvironment = {"HOME=" + folder_, "XDG_RUNTIME_DIR=" + folder_ + "/runtime",
                                                      "PULSE_RUNTIME_PATH=" + folder_ + "/runtime",
                                                      "XDG_CONFIG_HOME=" + folder_ + "/config", "DISPLAY="};
  if (!daemon_.start("pulseaudio", arguments, daemonEnvironment, folder_ + "/pulseaudio.log")) {
    whyNot_ = "pulseaudio did not start";
    return false;
  }
  // Ready once a client can connect to the socket.
  const pa_sample_spec spec{PA_SAMPLE_U8, 8000, 1};
  const std::string socket = server_;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!daemon_.running()) break;
    int error = 0;
    // Opening a stream on the sink proves more than the socket: the null sink has to exist as
    // well.
    if (pa_simple* probe = pa_simple_new(socket.c_str(), "pendrel-test", PA_STREAM_PLAYBACK, sinkName, "probe", &spec,
                                         nullptr, nullptr, &error)) {
      pa_simple_free(probe);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  whyNot_ = "pulseaudio did not accept connections (see " + folder_ + "/pulseaudio.log)";
  return false;
}

void pulseDaemon::stop() {
  daemon_.stop();
  if (!folder_.empty()) {
    // The error_code overload reports a failed removal without throwing, which matters as the
    // destructor comes through here.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

std::vector<uint8_t> toneSamples(double frequency, int32_t count, double amplitude) {
  std::vector<uint8_t> samples(static_cast<size_t>(count));
  // 2000 Hz at amplitude 60 repeats 128, 188, 128, 68; an amplitude above 127 could leave the byte
  // range.
  for (int32_t index = 0; index < count; ++index)
    samples[static_cast<size_t>(index)] =
        static_cast<uint8_t>(std::lround(128 + amplitude * std::sin(2 * M_PI * frequency * index / 8000.0)));
  return samples;
}

double strongestFrequency(const std::vector<uint8_t>& samples) {
  double best = 0, bestPower = 0;
  for (double frequency = 50; frequency <= 3500; frequency += 10) {
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / 8000.0);
    double previous = 0, beforePrevious = 0;
    for (uint8_t sample : samples) {
      // Goertzel's recurrence keeps two values per frequency and needs one cosine; subtracting 128
      // first makes silence exactly zero power.
      const double current = (sample - 128.0) + coefficient * previous - beforePrevious;
      beforePrevious = previous;
      previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    if (power > bestPower) {
      bestPower = power;
      best = frequency;
    }
  }
  return bestPower > 0 ? best : 0;
}

double meanDeviation(const std::vector<uint8_t>& samples) {
  if (samples.empty()) return 0;
  double total = 0;
  // The samples 128, 188, 128, 68 give (0 + 60 + 0 + 60) / 4 = 30.
  for (uint8_t sample : samples) total += std::abs(sample - 128.0);
  return total / static_cast<double>(samples.size());
}

}  // namespace pendrel::testsupport
