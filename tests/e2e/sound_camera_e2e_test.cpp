// Sound and camera with the real parts: the real pendrel under a private X server with a
// private PulseAudio daemon (a null sink whose monitor is the microphone), driven by a
// viewer from the viewer library; and the camera switched on through the window, by a user's
// clicks, on a computer without a camera.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <pulse/simple.h>

#include <atomic>
#include <thread>

#include "channels/session_camera.h"
#include "tests/e2e/host_run.h"
#include "tests/e2e/running_host.h"
#include "tests/e2e/viewer_run.h"
#include "tests/support/pulse_daemon.h"

namespace pendrel::e2e {
namespace {

// Plays or records unsigned 8-bit mono 8000 Hz on the test's daemon, on a thread of its own.
class pulseStream {
 public:
  pulseStream(const testsupport::pulseDaemon& daemon, bool record) {
    const pa_sample_spec spec{PA_SAMPLE_U8, 8000, 1};
    const std::string device = record ? daemon.monitorName() : testsupport::pulseDaemon::sinkName;
    int error = 0;
    stream_ = pa_simple_new(daemon.pulseServer().c_str(), "pendrel-e2e", record ? PA_STREAM_RECORD : PA_STREAM_PLAYBACK,
                            device.c_str(), record ? "check" : "tone", &spec, nullptr, nullptr, &error);
  }
  ~pulseStream() {
    stop();
    if (stream_) pa_simple_free(stream_);
  }
  bool ok() const { return stream_ != nullptr; }
  // Plays samples over and over until stopped.
  void playLooped(std::vector<uint8_t> samples) {
    worker_ = std::thread([this, samples] {
      while (!stop_)
        for (size_t offset = 0; offset < samples.size() && !stop_; offset += 800)
          pa_simple_write(stream_, samples.data() + offset, std::min<size_t>(800, samples.size() - offset), nullptr);
    });
  }
  void recordAll() {
    worker_ = std::thread([this] {
      uint8_t chunk[400];
      while (!stop_ && pa_simple_read(stream_, chunk, sizeof chunk, nullptr) >= 0) {
        std::lock_guard<std::mutex> hold(lock_);
        recorded_.insert(recorded_.end(), chunk, chunk + sizeof chunk);
      }
    });
  }
  std::vector<uint8_t> recorded() {
    std::lock_guard<std::mutex> hold(lock_);
    return recorded_;
  }
  void stop() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }

 private:
  pa_simple* stream_ = nullptr;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<uint8_t> recorded_;
};

TEST(SoundEndToEnd, TheHostsMicrophoneReachesTheViewerAndTheViewersSoundComesOutOfTheHostsSink) {
  testsupport::pulseDaemon pulse;
  if (!pulse.start()) GTEST_SKIP() << "no PulseAudio daemon: " << pulse.whyNot();
  runningHost host;
  hostOptions options;
  options.windowManager = false;
  options.extraEnvironment = pulse.environment();
  options.preferences = {{"activatemicrophone", "1"}, {"sendrecordedsound", "1"},
                         {"activatespeakers", "1"},   {"playreceivedsound", "1"}};
  ASSERT_TRUE(host.start(PENDREL_HOST_PROGRAM, options)) << host.hostOutput();
  viewerRun viewer;
  viewerWishes wishes;
  wishes.resolution = 8;
  ASSERT_TRUE(viewer.connect(host.port(), options.user, options.password, wishes));
  ASSERT_TRUE(viewer.waitReady()) << viewer.session().endReason() << "\n" << host.hostOutput();
  ASSERT_TRUE(viewer.pollUntil([&] { return viewer.session().hostWillPlaySound(); }, 5000));
  viewer.session().sendWillPlaySound(true);

  // A 600 Hz tone into the host's sink is what its microphone hears.
  pulseStream player(pulse, false);
  ASSERT_TRUE(player.ok());
  player.playLooped(testsupport::toneSamples(600, 8000));
  ASSERT_TRUE(viewer.pollUntil([&] { return viewer.session().receivedSound().size() >= 12000; }, 20000))
      << "sound received: " << viewer.session().receivedSound().size() << " bytes\n" << host.hostOutput();
  player.stop();
  const auto& heard = viewer.session().receivedSound();
  const std::vector<uint8_t> lastHalfSecond(heard.end() - 4000, heard.end());
  EXPECT_NEAR(testsupport::strongestFrequency(lastHalfSecond), 600, 20);
  EXPECT_GT(viewer.session().lastSoundLevel(), 0);
  EXPECT_EQ(viewer.session().soundRefused(), 0);

  // The viewer's own 1200 Hz tone, sent as it would record it, comes out of the host's sink.
  pulseStream monitor(pulse, true);
  ASSERT_TRUE(monitor.ok());
  monitor.recordAll();
  const std::vector<uint8_t> tone = testsupport::toneSamples(1200, 8000 * 4);
  for (size_t offset = 0; offset < tone.size(); offset += 400) {
    viewer.session().sendSound(tone.data() + offset, 400, 7);
    viewer.pollFor(50);
  }
  viewer.pollFor(500);
  monitor.stop();
  const std::vector<uint8_t> recorded = monitor.recorded();
  ASSERT_GE(recorded.size(), 16000u) << host.hostOutput();
  const std::vector<uint8_t> middle(recorded.begin() + static_cast<long>(recorded.size()) / 2 - 4000,
                                    recorded.begin() + static_cast<long>(recorded.size()) / 2 + 4000);
  EXPECT_GT(testsupport::meanDeviation(middle), 5);
  EXPECT_NEAR(testsupport::strongestFrequency(middle), 1200, 20);
  EXPECT_EQ(viewer.session().phase(), viewerPhase::ready);
}

int ignoreXError(Display*, XErrorEvent*) { return 0; }

std::string windowText(Display* display, Window window, const char* name) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 8192, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

// The text of the first shown dialog, "" when none is shown.
std::string shownDialogText(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
    const std::string text = windowText(display, window, "_PENDREL_DIALOG_TEXT");
    if (!text.empty()) return text;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return "";
  std::string found;
  for (unsigned index = 0; index < count && found.empty(); ++index) found = shownDialogText(display, children[index]);
  if (children) XFree(children);
  return found;
}

TEST(CameraEndToEnd, SwitchingOnWithoutACameraShowsTheErrorText) {
  runningHost host;
  hostOptions options;
  // No camera at the device the host opens, whatever this machine has.
  options.preferences = {{"cameradevice", "/nonexistent/pendrel-camera"}};
  ASSERT_TRUE(host.start(PENDREL_HOST_PROGRAM, options)) << host.hostOutput();
  auto run = [&](const std::vector<std::string>& arguments) {
    testsupport::childProcess command;
    return command.start("xdotool", arguments, host.environment()) && command.waitForExit(10000) == 0;
  };
  Display* display = XOpenDisplay(host.xServer().display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler(ignoreXError);
  // Share > Video Camera Window... from the main window, then the camera box as a user clicks it.
  ASSERT_TRUE(run({"search", "--sync", "--name", "Share Desktop", "windowactivate", "--sync", "mousemove", "--window",
                   "%1", "150", "140", "click", "1"}));
  ASSERT_TRUE(run({"key", "ctrl+l"}));
  ASSERT_TRUE(run({"search", "--sync", "--name", "Video Camera", "mousemove", "--window", "%1", "30", "274", "click",
                   "1"}));
  std::string text;
  for (int waited = 0; waited < 15000 && text.empty(); waited += 100) {
    text = shownDialogText(display, DefaultRootWindow(display));
    if (text.empty()) pauseMs(100);
  }
  EXPECT_EQ(text, cameraErrorText) << host.hostOutput();
  XCloseDisplay(display);
}

}  // namespace
}  // namespace pendrel::e2e
