// The session benchmark: the real pendrel on Xvfb 1920x1080 showing pendrel-scene, measured
// from a library viewer on loopback, once on an X server with DAMAGE (the host then follows
// its change hints) and once on one without. Prints Markdown tables; every figure is the
// median of several runs.
//   session_bench [--runs N] [--latency-runs N] [--idle-runs N] [--idle-seconds S]
//                 [--only first|latency|idle] [--depth 8|16|24] [--damage on|off|both]
// --only runs one of the three measurements; --depth limits the first pictures to one depth.
//
// First picture: from the TCP connect (and from "ready") until the viewer holds every pixel
// of the screen at the depth, and the bytes the viewer read until then; at depth 16, level 1,
// no limit in flight also when each handshake step reached the viewer. Update latency: from
// the moment the X server held the changed pixels (pendrel-scene reports it) until the
// viewer holds them, with the fastest change beside the median: changes fall at spread
// moments of the host's pass cadence, so the fastest one waited for a pass hardly at all and
// the median less the fastest is what the median spent waiting for the pass. Idle cost: CPU
// seconds of pendrel and of the X server over the idle period, with a viewer connected to
// the still screen and with none, and where the host's resident memory lies.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/session/process_stats.h"
#include "session/session_messages.h"
#include "tests/e2e/depth_oracle.h"
#include "tests/e2e/host_run.h"
#include "tests/e2e/running_host.h"
#include "tests/e2e/scene_process.h"
#include "tests/e2e/viewer_run.h"
#include "tests/e2e/x_probe.h"
#include "tools/scene/scene_picture.h"

namespace pendrel::bench {
namespace {

constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;
// Allowances of tiles in flight the viewer asks for: 8, and 0 (no limit) as a viewer on a
// fast link does.
constexpr int allowances[] = {8, 0};

double nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double smallest(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

struct settings {
  int runs = 5;
  int latencyRuns = 15;
  int idleRuns = 3;
  int idleSeconds = 30;
  std::string only;  // empty: every measurement
  int depth = 0;     // 0: first pictures at every depth
  std::string damage = "both";
};

// The tables of every X server configuration, printed together at the end.
struct benchReport {
  std::vector<std::string> first, handshake, latency, idle, memory, notes;
  int settleReads = 0;     // screen reads before a measurement
  int unsettledReads = 0;  // ... whose screen still changed within 50 ms
};

// The handshake as the viewer sees it, in milliseconds from the TCP connect.
struct handshakeStep {
  const char* name;
  // Host side: what makes the host send it, and on which of its clock steps.
  const char* hostSide;
};
const handshakeStep handshakeSteps[] = {
    {"TCP connection established", "the kernel (the listener's backlog)"},
    {"opening request sent", "viewer, at once"},
    {"challenge (type 2)",
     "the driver tick (50 ms clock step) that accepted: its negotiation pass reads the opening request that "
     "came with the connection; sent at once"},
    {"password status (type 4)", "timer task (10 ms) reads the viewer's proof and challenge, answers at once"},
    {"host's proof (type 3)", "with the status"},
    {"host's security features (type 6)", "next driver tick (negotiation step 1) after the task read the viewer's status"},
    {"protection switch (types 34, 5)", "the same tick (step 2): the viewer's type 6 came with its status"},
    {"announcement (type 7)", "next driver tick (step 3) after the task read the viewer's type 5"},
    {"ready sent (type 8)", "viewer, at once"},
    {"first tile",
     "the announcing tick's socket pass, after the change hints started watching, or the timer task (10 ms) reads ready, "
     "starts the share and its first pass at once"},
    {"whole picture", "the first pass, no limit in flight"},
};
constexpr size_t handshakeStepCount = sizeof handshakeSteps / sizeof handshakeSteps[0];
using handshakeTimes = std::array<double, handshakeStepCount>;

// Stamps the steps of times that just became visible; t0 is the connect.
void stampHandshake(viewerSession& session, handshakeTimes& times, size_t& seenMessages, double t0) {
  const double at = nowMs() - t0;
  auto stamp = [&](size_t step) {
    if (times[step] < 0) times[step] = at;
  };
  if (session.stream() && session.stream()->connected) stamp(0);
  if (session.stream() && session.stream()->negotiated) stamp(1);
  const auto& received = session.received();
  for (; seenMessages < received.size(); ++seenMessages) {
    switch (received[seenMessages].type) {
      case passWordChallengeType: stamp(2); break;
      case passWordStatusType: stamp(3); break;
      case passWordResponseType: stamp(4); break;
      case securityFeaturesType: stamp(5); break;
      case passWordEmployType: stamp(6); break;
      case screenDimensionsType: stamp(7); break;
      default: break;
    }
  }
  if (session.phase() == viewerPhase::ready) stamp(8);
  if (session.tilesReceived() > 0) stamp(9);
}

// The screen as a viewer at depth should hold it, laid out like viewerPicture::pixels.
std::vector<uint8_t> expectedPicture(const std::vector<uint32_t>& screen, int depth) {
  const size_t bytes = depth == 8 ? 1 : depth == 16 ? 2 : 4;
  std::vector<uint8_t> picture(screen.size() * bytes);
  for (size_t i = 0; i < screen.size(); ++i) {
    const uint32_t value = e2e::expectedValue(depth, screen[i]);
    std::memcpy(picture.data() + i * bytes, &value, bytes);
  }
  return picture;
}

bool holds(const viewerPicture& picture, const std::vector<uint8_t>& expected) {
  return picture.width == screenWidth && picture.height == screenHeight && picture.pixels.size() >= expected.size() &&
         std::memcmp(picture.pixels.data(), expected.data(), expected.size()) == 0;
}

// True when the viewer holds area of the expected full picture.
bool holdsArea(const viewerPicture& picture, const std::vector<uint8_t>& expected, const sceneRectangle& area) {
  if (picture.width != screenWidth || picture.height != screenHeight) return false;
  const size_t bytes = picture.bytesPerPixel();
  for (int y = area.y; y < area.y + area.height; ++y) {
    const size_t offset = (static_cast<size_t>(y) * screenWidth + area.x) * bytes;
    if (std::memcmp(picture.pixels.data() + offset, expected.data() + offset, area.width * bytes) != 0) return false;
  }
  return true;
}

// Where the viewer's picture and a screen read differ: the pixel count and the bounding box.
std::string differenceText(const viewerPicture& picture, const std::vector<uint32_t>& screen) {
  const auto difference = e2e::comparePicture(picture, screen, screenWidth, screenHeight);
  if (difference.count == 0) return "none differ";
  int left = screenWidth, top = screenHeight, right = -1, bottom = -1;
  if (picture.width == screenWidth && picture.height == screenHeight && screen.size() == size_t{screenWidth} * screenHeight)
    for (int y = 0; y < screenHeight; ++y)
      for (int x = 0; x < screenWidth; ++x) {
        const uint32_t held = picture.pixel(x, y) & (picture.depth == 24 ? 0xFFFFFF : 0xFFFFFFFF);
        if (held == e2e::expectedValue(picture.depth, screen[static_cast<size_t>(y) * screenWidth + x])) continue;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
  std::string text = std::to_string(difference.count) + " pixels differ";
  if (right >= 0)
    text += ", within " + std::to_string(left) + "," + std::to_string(top) + " - " + std::to_string(right) + "," +
            std::to_string(bottom);
  return text + ", " + difference.first;
}

// The X server this program started: the Xvfb child of this process.
pid_t xServerPid() {
  DIR* processes = opendir("/proc");
  pid_t found = -1;
  while (dirent* entry = processes ? readdir(processes) : nullptr) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int parent = 0;
    std::sscanf(text.c_str() + close + 2, "%*c %d", &parent);
    if (parent == getpid() && text.substr(open + 1, close - open - 1) == "Xvfb") found = pid;
  }
  if (processes) closedir(processes);
  return found;
}

class sessionBench {
 public:
  sessionBench(settings chosen, bool damage, benchReport& report)
      : settings_(chosen), damage_(damage), report_(report), label_(damage ? "yes" : "no") {}
  ~sessionBench() {
    if (display_) XCloseDisplay(display_);
  }
  bool start();
  void firstPictures();
  void updateLatency();
  void idleCost();

 private:
  // Connects a viewer and waits for "ready"; expected receives, beforehand, the picture the
  // viewer should end up with. With trace, the handshake steps are stamped from connectMs.
  std::unique_ptr<e2e::viewerRun> connect(int depth, int level, int allowance, std::vector<uint8_t>& expected,
                                          double* connectMs = nullptr, handshakeTimes* trace = nullptr);
  void endViewer(std::unique_ptr<e2e::viewerRun>& viewer);
  bool waitForPicture(e2e::viewerRun& viewer, const std::vector<uint8_t>& expected, int timeoutMs,
                      handshakeTimes* trace = nullptr, double connectMs = 0);
  std::vector<uint32_t> readWholeScreen();
  // Reads the screen until two reads some tens of milliseconds apart agree (windows of the
  // host and the scene may still be restacking after a session ended).
  std::vector<uint32_t> readSettledScreen();
  // Reads area of the screen into expected (a picture at depth); false when it holds what
  // expected already had there.
  bool readArea(const sceneRectangle& area, int depth, std::vector<uint8_t>& expected);
  // Changes made by command(run), each waited for at the viewer; the latency row.
  void measureChanges(e2e::viewerRun& viewer, std::vector<uint8_t>& expected, int allowance, const char* what,
                      const std::function<std::string(int run)>& command);
  void handshakeTable(const std::vector<handshakeTimes>& traces);

  settings settings_;
  bool damage_;
  benchReport& report_;
  std::string label_;
  size_t seenMessages_ = 0;
  e2e::runningHost host_;
  e2e::sceneProcess scene_;
  Display* display_ = nullptr;
  std::vector<uint32_t> screen_;
};

bool sessionBench::start() {
  e2e::hostOptions options;
  options.width = screenWidth;
  options.height = screenHeight;
  options.windowManager = false;  // the scene covers the whole screen
  options.damage = damage_;
  if (!host_.start(PENDREL_HOST_PROGRAM, options)) {
    std::fprintf(stderr, "the host did not start:\n%s\n", host_.hostOutput().c_str());
    return false;
  }
  if (!scene_.start(PENDREL_SCENE_PROGRAM, host_.environment(), host_.folder())) {
    std::fprintf(stderr, "pendrel-scene did not start\n");
    return false;
  }
  display_ = XOpenDisplay(host_.xServer().display().c_str());
  if (!display_) return false;
  screen_ = readWholeScreen();
  return !screen_.empty();
}

std::vector<uint32_t> sessionBench::readWholeScreen() {
  int width = 0, height = 0;
  XSync(display_, False);
  return e2e::readScreen(display_, width, height);
}

std::vector<uint32_t> sessionBench::readSettledScreen() {
  std::vector<uint32_t> last = readWholeScreen();
  ++report_.settleReads;
  for (int waited = 0; waited < 5000; waited += 50) {
    e2e::pauseMs(50);
    std::vector<uint32_t> again = readWholeScreen();
    if (again == last) return again;
    if (waited == 0) ++report_.unsettledReads;
    last = std::move(again);
  }
  report_.notes.push_back("the screen did not settle within 5 s before a connection");
  return last;
}

bool sessionBench::readArea(const sceneRectangle& area, int depth, std::vector<uint8_t>& expected) {
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y, area.width, area.height, AllPlanes,
                            ZPixmap);
  if (!image) return false;
  const size_t bytes = depth == 8 ? 1 : depth == 16 ? 2 : 4;
  bool changed = false;
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x) {
      const uint32_t value = e2e::expectedValue(depth, static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
      uint8_t* at = expected.data() + (static_cast<size_t>(area.y + y) * screenWidth + area.x + x) * bytes;
      changed |= std::memcmp(at, &value, bytes) != 0;
      std::memcpy(at, &value, bytes);
    }
  XDestroyImage(image);
  return changed;
}

std::unique_ptr<e2e::viewerRun> sessionBench::connect(int depth, int level, int allowance,
                                                     std::vector<uint8_t>& expected, double* connectMs,
                                                     handshakeTimes* trace) {
  e2e::waitForListening(host_.port(), true, 20000);
  // The scene, and the host's alert window when it showed one for the previous session and
  // the scene has not yet risen over it again.
  screen_ = readSettledScreen();
  expected = expectedPicture(screen_, depth);
  auto viewer = std::make_unique<e2e::viewerRun>();
  viewerWishes wishes;
  wishes.resolution = depth;
  wishes.compressionLevel = level;
  wishes.maxOutstanding = allowance;
  const double started = nowMs();
  if (connectMs) *connectMs = started;
  if (trace) trace->fill(-1);
  seenMessages_ = 0;
  const bool connected = viewer->connect(host_.port(), host_.options().user, host_.options().password, wishes);
  const bool ready = connected && viewer->pollUntil(
                                      [&] {
                                        if (trace) stampHandshake(viewer->session(), *trace, seenMessages_, started);
                                        const viewerPhase phase = viewer->session().phase();
                                        return phase == viewerPhase::ready || phase == viewerPhase::ended;
                                      },
                                      15000);
  if (!ready || viewer->session().phase() != viewerPhase::ready) {
    std::fprintf(stderr, "no session: %s\n", viewer->session().endReason().c_str());
    return nullptr;
  }
  return viewer;
}

// The host's line for the end of a session; it follows the rebuilt listener.
constexpr const char* disconnectedAlert = "The remote user has disconnected from you on ";

size_t countAlerts(const e2e::runningHost& host) {
  const auto lines = host.alertLines();
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find(disconnectedAlert) != std::string::npos;
  }));
}

void sessionBench::endViewer(std::unique_ptr<e2e::viewerRun>& viewer) {
  if (!viewer) return;
  const size_t before = countAlerts(host_);
  viewer->session().disconnect();
  viewer->pollFor(20);
  viewer.reset();
  for (int waited = 0; waited < 10000 && countAlerts(host_) == before; waited += 5) e2e::pauseMs(5);
  // The host shows its alert window with that line; pendrel-scene puts it back below the
  // picture. Let both settle before the next measurement.
  e2e::pauseMs(200);
}

bool sessionBench::waitForPicture(e2e::viewerRun& viewer, const std::vector<uint8_t>& expected, int timeoutMs,
                                  handshakeTimes* trace, double connectMs) {
  int32_t checkedTiles = -1;
  return viewer.pollUntil(
      [&] {
        if (trace) stampHandshake(viewer.session(), *trace, seenMessages_, connectMs);
        if (viewer.session().tilesReceived() == checkedTiles) return false;
        checkedTiles = viewer.session().tilesReceived();
        return holds(viewer.session().picture(), expected);
      },
      timeoutMs);
}

void sessionBench::firstPictures() {
  std::vector<handshakeTimes> traces;
  for (const int depth : {8, 16, 24}) {
    if (settings_.depth != 0 && depth != settings_.depth) continue;
    for (const int level : {0, 1, 2})
      for (const int allowance : allowances) {
        const bool traced = depth == 16 && level == 1 && allowance == 0;
        std::vector<double> fromConnect, fromReady, bytes;
        for (int run = 0; run < settings_.runs; ++run) {
          double connectMs = 0;
          std::vector<uint8_t> expected;
          handshakeTimes trace{};
          auto viewer = connect(depth, level, allowance, expected, &connectMs, &trace);
          if (!viewer) continue;
          const double readyMs = nowMs();
          if (!waitForPicture(*viewer, expected, 20000, &trace, connectMs)) {
            // Against the picture read before connecting and against the screen as it is now:
            // a screen that changed after the first read shows as a match with the second.
            const viewerPicture& picture = viewer->session().picture();
            report_.notes.push_back("DAMAGE " + label_ + ", depth " + std::to_string(depth) + " level " +
                                    std::to_string(level) + " allowance " + std::to_string(allowance) +
                                    ": the picture was not complete within 20 s; against the screen read before "
                                    "connecting: " +
                                    differenceText(picture, screen_) +
                                    "; against a fresh read: " + differenceText(picture, readWholeScreen()));
            std::fprintf(stderr, "%s\n", report_.notes.back().c_str());
            endViewer(viewer);
            continue;
          }
          const double doneMs = nowMs();
          trace[handshakeStepCount - 1] = doneMs - connectMs;
          if (traced) traces.push_back(trace);
          fromConnect.push_back(doneMs - connectMs);
          fromReady.push_back(doneMs - readyMs);
          bytes.push_back(viewer->session().server().getTotalBytesRead(viewer->session().stream()));
          endViewer(viewer);
        }
        char row[200];
        std::snprintf(row, sizeof row, "| %s | %d | %d | %d | %.1f | %.1f | %.0f |", label_.c_str(), depth, level,
                      allowance, median(fromConnect), median(fromReady), median(bytes));
        report_.first.push_back(row);
        std::fprintf(stderr, "%s\n", row);
      }
  }
  handshakeTable(traces);
}

void sessionBench::handshakeTable(const std::vector<handshakeTimes>& traces) {
  if (traces.empty()) return;
  for (size_t step = 0; step < handshakeStepCount; ++step) {
    std::vector<double> at, gap;
    for (const handshakeTimes& trace : traces) {
      if (trace[step] < 0) continue;
      at.push_back(trace[step]);
      // After the step before that was seen in the same run.
      double previous = 0;
      for (size_t earlier = step; earlier-- > 0;)
        if (trace[earlier] >= 0) {
          previous = trace[earlier];
          break;
        }
      gap.push_back(trace[step] - previous);
    }
    char row[300];
    std::snprintf(row, sizeof row, "| %s | %s | %.1f | %.1f | %.1f | %s |", label_.c_str(), handshakeSteps[step].name,
                  median(at), median(gap), at.empty() ? -1.0 : *std::max_element(gap.begin(), gap.end()),
                  handshakeSteps[step].hostSide);
    report_.handshake.push_back(row);
  }
}

void sessionBench::measureChanges(e2e::viewerRun& viewer, std::vector<uint8_t>& expected, int allowance,
                                  const char* what, const std::function<std::string(int run)>& command) {
  constexpr int depth = 16;
  auto bytesRead = [&] { return static_cast<double>(viewer.session().server().getTotalBytesRead(viewer.session().stream())); };
  std::vector<double> latency, bytes;
  for (int run = 1; run <= settings_.latencyRuns; ++run) {
    // Settle (nothing else is on its way), then change at a spread of moments within the host's
    // 50 ms pass cadence: a fixed pause would lock every change to the same distance from the
    // pass that follows the previous delivery.
    viewer.pollFor(50 + (run * 37) % 50);
    const double before = bytesRead();
    const e2e::sceneAnswer answer = scene_.command(command(run));
    if (!answer.ok) {
      report_.notes.push_back("pendrel-scene did not answer " + command(run));
      break;
    }
    // What the viewer should get is read back from the screen right after the change: a host
    // window over the scene may cover part of it.
    const sceneRectangle area{answer.x, answer.y, answer.width, answer.height};
    if (!readArea(area, depth, expected)) {
      report_.notes.push_back(std::string("a ") + what + " fell under a host window and changed nothing; run left out");
      continue;
    }
    int32_t checkedTiles = -1;
    const bool arrived = viewer.pollUntil(
        [&] {
          if (viewer.session().tilesReceived() == checkedTiles) return false;
          checkedTiles = viewer.session().tilesReceived();
          return holdsArea(viewer.session().picture(), expected, area);
        },
        5000);
    if (!arrived) {
      report_.notes.push_back(std::string("a ") + what + " did not arrive within 5 s");
      continue;
    }
    latency.push_back(nowMs() - answer.doneNanoseconds / 1e6);
    bytes.push_back(bytesRead() - before);
  }
  const double middle = median(latency), fastest = smallest(latency);
  char row[240];
  std::snprintf(row, sizeof row, "| %s | %d | %s | %.1f | %.1f | %.1f (%.0f %%) | %.0f |", label_.c_str(), allowance, what,
                middle, fastest, middle - fastest, middle > 0 ? 100.0 * (middle - fastest) / middle : 0.0,
                median(bytes));
  report_.latency.push_back(row);
  std::fprintf(stderr, "%s\n", row);
}

void sessionBench::updateLatency() {
  constexpr int depth = 16, level = 1;
  for (const int allowance : allowances) {
    std::vector<uint8_t> expected;
    auto viewer = connect(depth, level, allowance, expected);
    if (!viewer) return;
    waitForPicture(*viewer, expected, 20000);
    measureChanges(*viewer, expected, allowance, "164 x 164 change",
                   [](int run) { return "patch " + std::to_string(run); });
    measureChanges(*viewer, expected, allowance, "text scroll, 600 x 400",
                   [](int run) { return "scroll " + std::to_string(run); });

    // Full-screen changes between two variants whose pictures are read once beforehand.
    std::map<int, std::vector<uint8_t>> variants;
    for (const int variant : {1, 2}) {
      scene_.command("full " + std::to_string(variant));
      variants[variant] = expectedPicture(readSettledScreen(), depth);
      waitForPicture(*viewer, variants[variant], 20000);
    }
    auto bytesRead = [&] { return static_cast<double>(viewer->session().server().getTotalBytesRead(viewer->session().stream())); };
    std::vector<double> latency, bytes;
    for (int run = 0; run < settings_.runs * 2; ++run) {
      const int variant = run % 2 ? 2 : 1;
      viewer->pollFor(50 + (run * 37) % 50);
      const double before = bytesRead();
      const e2e::sceneAnswer answer = scene_.command("full " + std::to_string(variant));
      if (!answer.ok || !waitForPicture(*viewer, variants[variant], 20000)) {
        report_.notes.push_back("a full-screen change did not arrive within 20 s");
        continue;
      }
      latency.push_back(nowMs() - answer.doneNanoseconds / 1e6);
      bytes.push_back(bytesRead() - before);
    }
    const double middle = median(latency), fastest = smallest(latency);
    char row[240];
    std::snprintf(row, sizeof row, "| %s | %d | full-screen change | %.1f | %.1f | %.1f (%.0f %%) | %.0f |", label_.c_str(),
                  allowance, middle, fastest, middle - fastest, middle > 0 ? 100.0 * (middle - fastest) / middle : 0.0,
                  median(bytes));
    report_.latency.push_back(row);
    std::fprintf(stderr, "%s\n", row);
    scene_.command("full 0");
    endViewer(viewer);
  }
}

void sessionBench::idleCost() {
  const pid_t host = host_.hostPid();
  const pid_t server = xServerPid();
  auto measure = [&](e2e::viewerRun* viewer, double& hostCpu, double& serverCpu, long& resident) {
    const double hostBefore = cpuSeconds(host), serverBefore = cpuSeconds(server);
    if (viewer)
      viewer->pollFor(settings_.idleSeconds * 1000);
    else
      e2e::pauseMs(settings_.idleSeconds * 1000);
    hostCpu = cpuSeconds(host) - hostBefore;
    serverCpu = cpuSeconds(server) - serverBefore;
    resident = residentKilobytes(host);
  };
  std::vector<double> hostWith, serverWith, hostWithout, serverWithout, residentWith, residentWithout;
  std::vector<std::pair<std::string, long>> mappings;
  for (int run = 0; run < settings_.idleRuns; ++run) {
    std::vector<uint8_t> expected;
    auto viewer = connect(16, 1, 8, expected);
    if (!viewer) break;
    waitForPicture(*viewer, expected, 20000);
    double hostCpu, serverCpu;
    long resident;
    measure(viewer.get(), hostCpu, serverCpu, resident);
    hostWith.push_back(hostCpu);
    serverWith.push_back(serverCpu);
    residentWith.push_back(resident);
    if (run == 0) mappings = residentByMapping(host);
    endViewer(viewer);
    measure(nullptr, hostCpu, serverCpu, resident);
    hostWithout.push_back(hostCpu);
    serverWithout.push_back(serverCpu);
    residentWithout.push_back(resident);
  }
  char row[240];
  std::snprintf(row, sizeof row, "| %s | connected | %.3f | %.3f | %.3f | %.0f |", label_.c_str(), median(hostWith),
                median(serverWith), median(hostWith) + median(serverWith), median(residentWith));
  report_.idle.push_back(row);
  std::fprintf(stderr, "%s\n", row);
  std::snprintf(row, sizeof row, "| %s | none | %.3f | %.3f | %.3f | %.0f |", label_.c_str(), median(hostWithout),
                median(serverWithout), median(hostWithout) + median(serverWithout), median(residentWithout));
  report_.idle.push_back(row);
  std::fprintf(stderr, "%s\n", row);
  long listed = 0, all = 0;
  for (const auto& [name, kilobytes] : mappings) all += kilobytes;
  for (size_t i = 0; i < mappings.size() && i < 8; ++i) {
    std::snprintf(row, sizeof row, "| %s | %s | %ld |", label_.c_str(), mappings[i].first.c_str(), mappings[i].second);
    report_.memory.push_back(row);
    listed += mappings[i].second;
  }
  std::snprintf(row, sizeof row, "| %s | everything else | %ld |", label_.c_str(), all - listed);
  report_.memory.push_back(row);
}

void printSection(const char* header, const char* rule, const std::vector<std::string>& rows) {
  if (rows.empty()) return;
  std::printf("\n%s\n%s\n", header, rule);
  for (const auto& row : rows) std::printf("%s\n", row.c_str());
}

void printReport(const benchReport& report, const settings& chosen, const std::string& command) {
  printSection("| first full picture: DAMAGE | depth | level | allowance | from connect (ms) | from ready (ms) | bytes |",
               "|---|---|---|---|---|---|---|", report.first);
  printSection("| handshake, depth 16, level 1, no limit: DAMAGE | step reaching the viewer | from connect (ms) | "
               "after the step before (ms) | longest such wait (ms) | host side |",
               "|---|---|---|---|---|---|", report.handshake);
  printSection("| update, depth 16, level 1: DAMAGE | allowance | change | median (ms) | fastest (ms) | "
               "median less fastest: waiting for the pass (ms, share) | bytes |",
               "|---|---|---|---|---|---|---|", report.latency);
  printSection(("| idle, " + std::to_string(chosen.idleSeconds) +
                " s of a still screen: DAMAGE | viewer | pendrel CPU (s) | X server CPU (s) | together (s) | "
                "pendrel resident (KB) |")
                   .c_str(),
               "|---|---|---|---|---|---|", report.idle);
  printSection("| resident memory with a viewer (depth 16): DAMAGE | mapping | resident (KB) |", "|---|---|---|",
               report.memory);
  for (const auto& note : report.notes) std::printf("\nNote: %s\n", note.c_str());
  std::printf("\nThe screen was still changing 50 ms after the first read before %d of %d measurements "
              "(their expected picture was read once it had settled).\n",
              report.unsettledReads, report.settleReads);
  std::printf("\nReproduce: `%s`\n", command.c_str());
}

}  // namespace
}  // namespace pendrel::bench

int main(int argc, char** argv) {
  pendrel::bench::settings chosen;
  std::string command = "build/bench/session/session_bench";
  bool understood = argc % 2 == 1;
  for (int i = 1; understood && i + 1 < argc; i += 2) {
    const std::string option = argv[i], text = argv[i + 1];
    const int value = std::atoi(text.c_str());
    if (option == "--runs") chosen.runs = value;
    else if (option == "--latency-runs") chosen.latencyRuns = value;
    else if (option == "--idle-runs") chosen.idleRuns = value;
    else if (option == "--idle-seconds") chosen.idleSeconds = value;
    else if (option == "--only" && (text == "first" || text == "latency" || text == "idle")) chosen.only = text;
    else if (option == "--depth" && (value == 8 || value == 16 || value == 24)) chosen.depth = value;
    else if (option == "--damage" && (text == "on" || text == "off" || text == "both")) chosen.damage = text;
    else understood = false;
    command += " " + option + " " + text;
  }
  if (!understood) {
    std::fprintf(stderr,
                 "usage: session_bench [--runs N] [--latency-runs N] [--idle-runs N] [--idle-seconds S]\n"
                 "                     [--only first|latency|idle] [--depth 8|16|24] [--damage on|off|both]\n");
    return 2;
  }
  auto wanted = [&](const char* part) { return chosen.only.empty() || chosen.only == part; };
  pendrel::bench::benchReport report;
  for (const bool damage : {true, false}) {
    if (chosen.damage != "both" && (chosen.damage == "on") != damage) continue;
    pendrel::bench::sessionBench bench(chosen, damage, report);
    if (!bench.start()) return 1;
    if (wanted("first")) bench.firstPictures();
    if (wanted("latency")) bench.updateLatency();
    if (wanted("idle")) bench.idleCost();
  }
  pendrel::bench::printReport(report, chosen, command);
  return 0;
}
