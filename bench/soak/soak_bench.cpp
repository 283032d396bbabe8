// soak_bench: one viewer stays connected to the real host while the screen changes without
// pause (a 164 x 164 patch every 100 ms, the whole screen every 10 s) for a long time.
// Afterwards the host's resident memory is compared with what it was once the session had
// settled, and the viewer's picture with the screen.
//   soak_bench [--minutes N]   (default 60)
// Exit status 0 when memory grew by less than 5 % and the final picture equals the screen.

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/session/process_stats.h"
#include "tests/e2e/running_host.h"
#include "tests/e2e/scene_process.h"
#include "tests/e2e/viewer_run.h"
#include "tests/e2e/x_probe.h"

namespace {

using namespace pendrel;

constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;

struct soakFigures {
  long startKb = 0;     // once the first picture was whole and a minute of changes had passed
  long firstKb = 0;     // at the first whole picture
  long peakKb = 0;
  long endKb = 0;
  long changes = 0;
  long tiles = 0;
  double hostCpu = 0;
  long differingPixels = -1;
};

std::vector<uint32_t> settledScreen(Display* display) {
  int width = 0, height = 0;
  XSync(display, False);
  std::vector<uint32_t> last = e2e::readScreen(display, width, height);
  for (int waited = 0; waited < 5000; waited += 100) {
    e2e::pauseMs(100);
    std::vector<uint32_t> again = e2e::readScreen(display, width, height);
    if (again == last) break;
    last = std::move(again);
  }
  return last;
}

// Polls the viewer until its picture equals the screen; the number of pixels that differ.
long pictureDifference(e2e::viewerRun& viewer, Display* display, int timeoutMs) {
  const std::vector<uint32_t> screen = settledScreen(display);
  e2e::pictureDifference difference;
  viewer.pollUntil(
      [&] {
        difference = e2e::comparePicture(viewer.session().picture(), screen, screenWidth, screenHeight);
        return difference.count == 0;
      },
      timeoutMs);
  if (difference.count) std::fprintf(stderr, "first difference: %s\n", difference.first.c_str());
  return difference.count;
}

// Keeps changing the screen for ms milliseconds while the viewer reads.
void changeFor(e2e::sceneProcess& scene, e2e::viewerRun& viewer, double ms, soakFigures& figures, pid_t host) {
  const double end = e2e::monotonicMs() + ms;
  while (e2e::monotonicMs() < end && viewer.session().phase() == viewerPhase::ready) {
    ++figures.changes;
    scene.command((figures.changes % 100 == 0 ? "full " : "patch ") + std::to_string(figures.changes));
    viewer.pollFor(100);
    if (figures.changes % 50 == 0) {
      const long kb = bench::residentKilobytes(host);
      if (kb > figures.peakKb) figures.peakKb = kb;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = 60;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc) {
      minutes = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: soak_bench [--minutes N]\n");
      return 2;
    }
  }
  e2e::hostOptions options;
  options.width = screenWidth;
  options.height = screenHeight;
  options.windowManager = false;
  e2e::runningHost host;
  if (!host.start(PENDREL_HOST_PROGRAM, options)) {
    std::fprintf(stderr, "the host did not start:\n%s\n", host.hostOutput().c_str());
    return 1;
  }
  e2e::sceneProcess scene;
  Display* display = XOpenDisplay(host.xServer().display().c_str());
  if (!display || !scene.start(PENDREL_SCENE_PROGRAM, host.environment(), host.folder())) {
    std::fprintf(stderr, "pendrel-scene did not start\n");
    return 1;
  }
  e2e::viewerRun viewer;
  viewerWishes wishes;
  wishes.resolution = 16;
  wishes.maxOutstanding = 8;
  wishes.compressionLevel = 1;
  if (!viewer.connect(host.port(), options.user, options.password, wishes) || !viewer.waitReady()) {
    std::fprintf(stderr, "no session: %s\n", viewer.session().endReason().c_str());
    return 1;
  }
  soakFigures figures;
  const double began = e2e::monotonicMs();
  if (pictureDifference(viewer, display, 20000) != 0) {
    std::fprintf(stderr, "the first picture never became whole\n");
    return 1;
  }
  figures.firstKb = bench::residentKilobytes(host.hostPid());
  const double warmUp = std::min(60000.0, minutes * 60000 / 10);
  changeFor(scene, viewer, warmUp, figures, host.hostPid());
  figures.startKb = bench::residentKilobytes(host.hostPid());
  const double cpuAtStart = bench::cpuSeconds(host.hostPid());
  std::printf("soak: first picture after %.1f s, %ld kB; after the warm-up %ld kB\n", (e2e::monotonicMs() - began) / 1000,
              figures.firstKb, figures.startKb);
  std::fflush(stdout);
  const double total = minutes * 60000;
  while (e2e::monotonicMs() - began < total && viewer.session().phase() == viewerPhase::ready) {
    changeFor(scene, viewer, 60000, figures, host.hostPid());
    std::printf("soak: %.0f min, %ld changes, %d tiles, host %ld kB\n", (e2e::monotonicMs() - began) / 60000,
                figures.changes, viewer.session().tilesReceived(), bench::residentKilobytes(host.hostPid()));
    std::fflush(stdout);
  }
  const bool stillReady = viewer.session().phase() == viewerPhase::ready;
  figures.differingPixels = stillReady ? pictureDifference(viewer, display, 30000) : -1;
  figures.endKb = bench::residentKilobytes(host.hostPid());
  figures.hostCpu = bench::cpuSeconds(host.hostPid()) - cpuAtStart;
  figures.tiles = viewer.session().tilesReceived();
  const double growth = figures.startKb > 0 ? 100.0 * (figures.endKb - figures.startKb) / figures.startKb : 100;
  std::printf("\n| run | changes | tiles | RSS first picture | RSS after warm-up | RSS peak | RSS end | growth | host CPU | final picture |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  std::printf("| %.0f min | %ld | %ld | %ld kB | %ld kB | %ld kB | %ld kB | %+.2f %% | %.0f s | %s |\n",
              (e2e::monotonicMs() - began) / 60000, figures.changes, figures.tiles, figures.firstKb, figures.startKb,
              figures.peakKb, figures.endKb, growth, figures.hostCpu,
              !stillReady ? ("session ended: " + viewer.session().endReason()).c_str()
              : figures.differingPixels == 0 ? "equal" : "differs");
  viewer.session().disconnect();
  viewer.pollFor(50);
  scene.stop();
  XCloseDisplay(display);
  host.stop();
  return stillReady && figures.differingPixels == 0 && growth < 5 ? 0 : 1;
}
