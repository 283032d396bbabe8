// The cost of sound and camera on a connected session: the host's real session (in-memory
// screen, the synthetic camera, an in-memory microphone fed at the real rate) driven by its
// two timers every 10 ms, and a library viewer on loopback on a thread of its own. The host's
// CPU is the process's less the viewer thread's; each figure is CPU seconds per second.
//   channels_bench [--seconds N]

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "channels/session_camera.h"
#include "channels/session_sound.h"
#include "foundation/preferences.h"
#include "foundation/share_users.h"
#include "platform/memory_frame_buffer.h"
#include "platform/recording_input.h"
#include "session/share_session.h"
#include "tools/viewer/viewer_session.h"

namespace pendrel {
namespace {

// Each scenario gets a fresh host session, and main prints one table row for it. The calling
// thread ticks the host and queues camera frames, while a second thread logs the viewer in, polls
// it and feeds the microphone. The two meet only through atomics: ready ends the connecting phase,
// measuring opens and closes the timed window, and stop ends the viewer's loop. The viewer's own
// CPU and byte figures are read after the join, when they are final.
double processCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Reads the calling thread's clock, so both the start and the end reading have to be taken inside
// the viewer thread.
double threadCpu() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// The steady clock has an arbitrary zero, so only differences between two readings mean anything.
double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

enum class scenario { idle, sound, cameraMoving, cameraStill };

struct result {
  double hostCpuPerSecond = 0;
  double viewerCpuPerSecond = 0;
  double framesPerSecond = 0;
  double soundBytesPerSecond = 0;
  double viewerBytesPerSecond = 0;
};

// Sets up, connects, settles, measures and tears down in that order. All rates are divided by the
// wall time that really passed, not by the seconds asked for.
result measure(scenario which, double seconds) {
  monotonicTickClock clock;
  collectingReporter hostReports, viewerReports;
  appPreferences prefs(hostReports, clock);
  prefs.dontSavePrefsFile();
  prefs.setPref("defaultport", 0);
  shareUsersTable users;
  users.insertUser(0, "alice", "wonderland", 1, 0);
  memoryFrameBuffer display(64, 48, 4);
  recordingInputSink input;
  shareSession host(shareSessionServices{clock, hostReports, prefs, display, input, readUsersTable(users),
                                         INADDR_LOOPBACK});
  memorySoundSource microphone;
  memorySoundSink speakers;
  sessionSound sound(microphone, speakers, clock);
  syntheticCamera device;
  // The first argument is ignored, so every frame is the same picture: the pixel at x 10, y 4 is
  // always 0x1E140E.
  if (which == scenario::cameraStill) device.setPicture([](int32_t, int32_t x, int32_t y) {
    return static_cast<uint32_t>((x * 3) << 16 | (y * 5) << 8 | ((x + y) & 0xFF));
  });
  sessionCamera camera(device, clock);
  host.attachSound(&sound);
  host.attachCamera(&camera);
  if (!host.startSharing()) {
    std::fprintf(stderr, "channels_bench: could not listen\n");
    std::exit(1);
  }

  std::atomic<bool> ready{false}, stop{false}, measuring{false};
  std::atomic<double> viewerCpu{0};
  std::atomic<long> viewerBytes{0};
  std::atomic<int32_t> framesShown{0};
  std::atomic<size_t> soundReceived{0};
  // The port preference was 0, so the viewer has to be told the port the host really listens on,
  // known only after startSharing.
  const int port = host.listeningPort();
  // The lambda uses this function's locals by reference, so the thread must be joined before they
  // go out of scope.
  std::thread viewerThread([&] {
    viewerSession viewer(clock, viewerReports);
    viewerWishes wishes;
    wishes.resolution = 8;
    viewer.connect("127.0.0.1", port, "alice", "wonderland", wishes);
    // Login needs both sides: this loop polls the viewer while the calling thread ticks the host.
    // It also leaves on ended or stop, so the join cannot hang here.
    while (!stop && viewer.phase() != viewerPhase::ready && viewer.phase() != viewerPhase::ended) {
      viewer.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    viewer.sendWillPlaySound(true);
    viewer.sendWillPlayVideo(true);
    ready = true;
    double startCpu = 0;
    uint64_t startBytes = 0;
    bool started = false;
    // A second of a 500 Hz tone with noise on it, which packs about as badly as speech.
    const std::vector<uint8_t> recorded = [] {
      std::vector<uint8_t> samples(8000);
      // A fixed seed gives the same noise, and so the same sound data, in every run.
      uint32_t noise = 12345;
      for (size_t index = 0; index < samples.size(); ++index) {
        noise = noise * 1103515245 + 12345;
        // 500 Hz at 8000 samples a second is 16 samples a cycle. The tone spans 78 to 178 and the
        // noise adds -15 to 15, so the value stays within 63 to 193 and the cast to a byte never
        // wraps.
        const double value = 128 + 50 * std::sin(index * 2 * M_PI * 500 / 8000) + ((noise >> 16) % 31) - 15;
        samples[index] = static_cast<uint8_t>(value);
      }
      return samples;
    }();
    size_t fed = 0;
    double nextFeed = wallSeconds();
    while (!stop) {
      // Baselines are taken on the first pass that sees measuring set, which keeps the login and
      // the settling out of the viewer's figures.
      if (measuring && !started) {
        started = true;
        startCpu = threadCpu();
        startBytes = viewer.server().getTotalBytesReadAllStreams();
      }
      // Leaves as soon as the window closes rather than waiting for stop, so later polling is not
      // counted.
      if (!measuring && started) break;
      viewer.poll();
      // The microphone delivers 400 bytes every 50 ms, as a real one would.
      if (which == scenario::sound && wallSeconds() >= nextFeed) {
        // The offset runs 0, 400 up to 7600 and then back to 0; since 400 divides 8000, a block
        // never reads past the end of the samples.
        microphone.feed(recorded.data() + fed % recorded.size(), 400);
        fed += 400;
        // Stepping from the due time, not from now, lets a late pass catch up and keeps the
        // average at 8000 bytes a second.
        nextFeed += 0.05;
      }
      framesShown = viewer.cameraFrames();
      soundReceived = viewer.receivedSound().size();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    viewerBytes = static_cast<long>(viewer.server().getTotalBytesReadAllStreams() - startBytes);
    viewerCpu = threadCpu() - startCpu;
  });

  auto hostTick = [&] {
    host.callThisFunction();
    host.taskFunction();
  };
  const double connectDeadline = wallSeconds() + 15;
  while (!ready && wallSeconds() < connectDeadline) {
    hostTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Switched on as the user would, then settled for half a second before measuring.
  if (which == scenario::sound) {
    sound.initSoundIn();
    sound.turnOnRecording();
    sound.sendSoundToRemote = true;
  }
  if (which == scenario::cameraMoving || which == scenario::cameraStill) {
    // One frame is queued before the camera is activated, so there is already a picture to take.
    device.queueFrames(1);
    camera.activateCameraClicked();
    camera.sendVideoToRemote = true;
  }
  double nextFrame = wallSeconds();
  auto run = [&](double duration) {
    const double end = wallSeconds() + duration;
    while (wallSeconds() < end) {
      // At most one frame is queued per pass, and the due time moves by a fixed thirtieth of a
      // second, so the 10 ms sleep does not lower the average rate.
      if ((which == scenario::cameraMoving || which == scenario::cameraStill) && wallSeconds() >= nextFrame) {
        device.queueFrames(1);
        nextFrame += 1.0 / 30;
      }
      hostTick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  run(which == scenario::sound ? 2.5 : 0.5);  // the recorder throws its first two seconds away
  measuring = true;
  const double startWall = wallSeconds(), startCpu = processCpu();
  // The viewer's counters run from the start of the connection, so the window's share is the
  // difference between two readings.
  const int32_t startFrames = framesShown;
  const size_t startSound = soundReceived;
  run(seconds);
  measuring = false;
  // Both clocks are read before stop and the join, which keeps the shutdown out of the window.
  const double elapsed = wallSeconds() - startWall, cpu = processCpu() - startCpu;
  const int32_t frames = framesShown - startFrames;
  const size_t soundBytes = soundReceived - startSound;
  stop = true;
  viewerThread.join();
  // sound and camera are declared after host and so are destroyed before it; detaching them first
  // leaves host without pointers to dead objects.
  host.attachSound(nullptr);
  host.attachCamera(nullptr);
  result measured;
  measured.viewerCpuPerSecond = viewerCpu / elapsed;
  // The process clock covers both threads. With 0.30 s of process CPU in 10 s and 0.010 s/s for
  // the viewer, the host gets 0.020 s/s.
  measured.hostCpuPerSecond = cpu / elapsed - measured.viewerCpuPerSecond;
  measured.framesPerSecond = frames / elapsed;
  measured.soundBytesPerSecond = static_cast<double>(soundBytes) / elapsed;
  measured.viewerBytesPerSecond = viewerBytes / elapsed;
  return measured;
}

}  // namespace
}  // namespace pendrel

int main(int argc, char** argv) {
  double seconds = 10;
  // The bound keeps argv[index + 1] inside the arguments, so a trailing --seconds without a value
  // is ignored. If the option is repeated, the last one wins.
  for (int index = 1; index + 1 < argc; ++index)
    if (std::strcmp(argv[index], "--seconds") == 0) seconds = std::atof(argv[index + 1]);
  struct row {
    const char* name;
    pendrel::scenario which;
  };
  const row rows[] = {{"connected, idle", pendrel::scenario::idle},
                      {"sound: capture and send", pendrel::scenario::sound},
                      {"camera 30 frames/s, moving picture", pendrel::scenario::cameraMoving},
                      {"camera 30 frames/s, still picture", pendrel::scenario::cameraStill}};
  std::printf("| scenario | host CPU s/s | viewer CPU s/s | frames/s shown | sound bytes/s | bytes/s to viewer |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const row& entry : rows) {
    const pendrel::result measured = pendrel::measure(entry.which, seconds);
    std::printf("| %s | %.4f | %.4f | %.1f | %.0f | %.0f |\n", entry.name, measured.hostCpuPerSecond,
                measured.viewerCpuPerSecond, measured.framesPerSecond, measured.soundBytesPerSecond,
                measured.viewerBytesPerSecond);
    // Shows each row when its scenario ends, even when the output goes to a pipe.
    std::fflush(stdout);
  }
  return 0;
}
