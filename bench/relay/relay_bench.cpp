// The relay benchmark: corvane-server, the real pendrel on Xvfb showing pendrel-scene (its
// share listening where the service's address does not lead), and a viewing user of the
// viewer library whose reverse wait nobody reaches, so the session goes through the relay.
// In the same run the same viewer settings connect directly to the share that is back
// afterwards. Prints a Markdown table; figures are medians.
//   relay_bench [--rounds N] [--changes N]
//
// First picture: from the moment the session starts (the relayed session appears when the
// service says 165; the direct one at its TCP connect) until the viewer holds every pixel of
// the screen, and the bytes read until then (for the relay, the bytes of the service
// connection, which carries it). 164 x 164 change: from the moment the X server held the
// patch (pendrel-scene reports it) until the viewer holds it, and the bytes it took.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "tests/e2e/depth_oracle.h"
#include "tests/e2e/host_run.h"
#include "tests/e2e/running_host.h"
#include "tests/e2e/scene_process.h"
#include "tests/e2e/viewer_run.h"
#include "tests/e2e/window_driver.h"
#include "tests/e2e/x_probe.h"
#include "tests/support/child_process.h"
#include "tests/support/service_port.h"
#include "tools/viewer/rendezvous_viewer.h"

namespace pendrel::bench {
namespace {

constexpr int screenWidth = 1280, screenHeight = 800;
constexpr int depth = 8;          // what a relayed share sends; the direct session asks the same
constexpr int allowance = 8;      // tiles in flight, the same for both
// pendrel's login window and friends list (window-relative centres).
constexpr int loginNameX = 210, loginNameY = 24, loginPasswordY = 56, loginButtonY = 130;
constexpr int friendsAddX = 67, friendsAddY = 118;

double nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct figures {
  std::vector<double> setupMs, firstMs, firstBytes, changeMs, changeBytes;
};

class relayBench {
 public:
  relayBench(int rounds, int changes) : rounds_(rounds), changes_(changes) {}
  ~relayBench();
  bool start();
  void run();
  void print(const std::string& command) const;

 private:
  bool startService();
  bool createAccount(const char* name, const char* password);
  bool logInAnn(rendezvousViewer& bob);
  bool waitUntil(const std::function<bool()>& predicate, int timeoutMs, const std::function<void()>& poll);
  std::vector<uint8_t> expectedScreen();
  bool holdsScreen(const viewerPicture& picture, const std::vector<uint8_t>& expected) const;
  bool holdsArea(const viewerPicture& picture, const e2e::sceneAnswer& area);
  // The first picture and the changes for one session; poll serves it, bytes counts its reads.
  void measure(figures& into, viewerSession& session, double startMs, const std::function<void()>& poll,
               const std::function<double()>& bytes);
  void relayedRound();
  void directRound();

  int rounds_, changes_;
  std::string folder_;
  testsupport::childProcess service_;
  int servicePort_ = 0;
  e2e::runningHost host_;
  std::unique_ptr<e2e::windowDriver> driver_;
  e2e::sceneProcess scene_;
  Display* display_ = nullptr;
  monotonicTickClock clock_;
  collectingReporter report_;
  std::unique_ptr<rendezvousViewer> bob_;
  figures relayed_, direct_;
  std::vector<std::string> notes_;
  int patchVariant_ = 0;
};

relayBench::~relayBench() {
  bob_.reset();
  if (display_) XCloseDisplay(display_);
  scene_.stop();
  driver_.reset();
  host_.stop();
  service_.stop(2000);
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool relayBench::waitUntil(const std::function<bool()>& predicate, int timeoutMs, const std::function<void()>& poll) {
  const double deadline = nowMs() + timeoutMs;
  while (true) {
    if (poll) poll();
    if (predicate()) return true;
    if (nowMs() >= deadline) return false;
    usleep(200);
  }
}

bool relayBench::startService() {
  const std::string log = folder_ + "/service.log";
  if (!service_.start(CORVANE_SERVER_PATH,
                      {"--listen", "127.0.0.1", "--port", "0", "--database", folder_ + "/corvane.db", "--offer-timeout", "3"},
                      {}, log))
    return false;
  servicePort_ = testsupport::waitForServicePort(log, 5000);
  return servicePort_ > 0;
}

bool relayBench::createAccount(const char* name, const char* password) {
  rendezvousViewer maker(clock_, report_);
  return maker.createAccount("127.0.0.1", servicePort_, name, password) &&
         waitUntil([&] { return maker.phase() == rendezvousPhase::created; }, 5000, [&] { maker.poll(); });
}

// ann logs in in pendrel's window and makes bob, who asked for it, her friend.
bool relayBench::logInAnn(rendezvousViewer& bob) {
  auto serve = [&] { bob.poll(); };
  const std::optional<Window> login = driver_->waitForWindow("Login to Corvane", 10000);
  if (!login || !driver_->fill(*login, loginNameX, loginNameY, "ann") ||
      !driver_->click(*login, loginNameX, loginPasswordY) || !driver_->type("ann-Pass-1") ||
      !driver_->click(*login, loginNameX, loginButtonY))
    return false;
  std::optional<Window> list;
  if (!waitUntil([&] { return (list = driver_->window("ann's Friends List")).has_value(); }, 10000, serve)) return false;
  bob.addFriend("ann");
  if (!driver_->click(*list, friendsAddX, friendsAddY)) return false;
  std::optional<e2e::shownDialog> ask;
  if (!waitUntil([&] {
        for (const e2e::shownDialog& dialog : driver_->dialogs())
          if (dialog.text.rfind("Friend's UserName:", 0) == 0) return (ask = dialog).has_value();
        return false;
      }, 5000, serve))
    return false;
  if (!driver_->answer(*ask, "ctrl+a") || !driver_->type("bob") || !driver_->key("Return")) return false;
  return waitUntil([&] {
    for (const friendEntry& entry : bob.friends())
      if (entry.name == "ann" && entry.online) return true;
    return false;
  }, 5000, serve);
}

bool relayBench::start() {
  char pattern[] = "/tmp/pendrel-relay-bench-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  folder_ = pattern;
  if (!startService() || !createAccount("ann", "ann-Pass-1") || !createAccount("bob", "bob-Pass-1")) {
    std::fprintf(stderr, "corvane-server did not start or make the accounts\n");
    return false;
  }
  e2e::hostOptions options;
  options.width = screenWidth;
  options.height = screenHeight;
  options.preferences = {{"corvanehost", "127.0.0.1"},
                         {"corvaneport", std::to_string(servicePort_)},
                         {"reverseport", std::to_string(e2e::freeLoopbackPort())},
                         {"autoallowfriend", "bob"},
                         {"listenaddress", "127.0.0.2"}};
  if (!host_.start(PENDREL_HOST_PROGRAM, options)) {
    std::fprintf(stderr, "the host did not start:\n%s\n", host_.hostOutput().c_str());
    return false;
  }
  driver_ = std::make_unique<e2e::windowDriver>(host_.xServer());
  rendezvousViewerSettings settings;
  settings.reverseAddress = 0x7F000003;  // where nobody connects: the reverse way fails
  settings.wishes.resolution = depth;
  settings.wishes.maxOutstanding = allowance;
  bob_ = std::make_unique<rendezvousViewer>(clock_, report_, settings);
  if (!bob_->login("127.0.0.1", servicePort_, "bob", "bob-Pass-1") ||
      !waitUntil([&] { return bob_->phase() == rendezvousPhase::loggedIn; }, 5000, [&] { bob_->poll(); }) ||
      !logInAnn(*bob_)) {
    std::fprintf(stderr, "ann and bob did not become friends:\n%s\n", host_.hostOutput().c_str());
    return false;
  }
  if (!scene_.start(PENDREL_SCENE_PROGRAM, host_.environment(), host_.folder())) {
    std::fprintf(stderr, "pendrel-scene did not start\n");
    return false;
  }
  display_ = XOpenDisplay(host_.xServer().display().c_str());
  return display_ != nullptr;
}

std::vector<uint8_t> relayBench::expectedScreen() {
  int width = 0, height = 0;
  XSync(display_, False);
  std::vector<uint32_t> screen = e2e::readScreen(display_, width, height);
  // The screen settles first: a window may still be drawing.
  for (int waited = 0; waited < 5000; waited += 50) {
    e2e::pauseMs(50);
    std::vector<uint32_t> again = e2e::readScreen(display_, width, height);
    if (again == screen) break;
    screen = std::move(again);
  }
  std::vector<uint8_t> expected(screen.size());
  for (size_t i = 0; i < screen.size(); ++i) expected[i] = static_cast<uint8_t>(e2e::expectedIndex8(screen[i]));
  return expected;
}

bool relayBench::holdsScreen(const viewerPicture& picture, const std::vector<uint8_t>& expected) const {
  return picture.depth == depth && picture.width == screenWidth && picture.height == screenHeight &&
         picture.pixels.size() >= expected.size() &&
         std::memcmp(picture.pixels.data(), expected.data(), expected.size()) == 0;
}

// The patch as the screen shows it (a host window may cover part of it) against the picture.
bool relayBench::holdsArea(const viewerPicture& picture, const e2e::sceneAnswer& area) {
  if (picture.depth != depth || picture.width != screenWidth || picture.height != screenHeight) return false;
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y, area.width, area.height, AllPlanes,
                            ZPixmap);
  if (!image) return false;
  bool same = true;
  for (int y = 0; y < area.height && same; ++y)
    for (int x = 0; x < area.width && same; ++x)
      same = picture.pixels[static_cast<size_t>(area.y + y) * screenWidth + area.x + x] ==
             e2e::expectedIndex8(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
  XDestroyImage(image);
  return same;
}

void relayBench::measure(figures& into, viewerSession& session, double startMs, const std::function<void()>& poll,
                         const std::function<double()>& bytes) {
  std::vector<uint8_t> expected = expectedScreen();
  int32_t checked = -1;
  double lastRead = nowMs();
  const bool whole = waitUntil([&] {
    // A host window that changed meanwhile (an alert line, say) is read again now and then.
    if (nowMs() - lastRead > 1000) {
      expected = expectedScreen();
      lastRead = nowMs();
      checked = -1;
    }
    if (session.tilesReceived() == checked) return false;
    checked = session.tilesReceived();
    return holdsScreen(session.picture(), expected);
  }, 60000, poll);
  if (!whole) {
    long differ = 0;
    const viewerPicture& picture = session.picture();
    for (size_t i = 0; i < expected.size() && i < picture.pixels.size(); ++i) differ += picture.pixels[i] != expected[i];
    notes_.push_back("a first picture did not arrive within 60 s (" + std::to_string(differ) + " pixels differ, " +
                     std::to_string(session.tilesReceived()) + " tiles, session " +
                     (session.phase() == viewerPhase::ready ? "ready" : "not ready") + ")");
    return;
  }
  into.firstMs.push_back(nowMs() - startMs);
  into.firstBytes.push_back(bytes());
  for (int change = 0; change < changes_; ++change) {
    // Settle, at a spread of moments within the host's pass cadence.
    waitUntil([] { return false; }, 50 + (change * 37) % 50, poll);
    const double before = bytes();
    const e2e::sceneAnswer answer = scene_.command("patch " + std::to_string(++patchVariant_));
    if (!answer.ok) {
      notes_.push_back("pendrel-scene did not answer a patch");
      return;
    }
    checked = -1;
    const bool arrived = waitUntil([&] {
      if (session.tilesReceived() == checked) return false;
      checked = session.tilesReceived();
      return holdsArea(session.picture(), answer);
    }, 10000, poll);
    if (!arrived) {
      notes_.push_back("a 164 x 164 change did not arrive within 10 s");
      continue;
    }
    into.changeMs.push_back(nowMs() - answer.doneNanoseconds / 1e6);
    into.changeBytes.push_back(bytes() - before);
  }
}

void relayBench::relayedRound() {
  auto serve = [&] { bob_->poll(); };
  bob_->notes().clear();
  const double asked = nowMs();
  if (!bob_->requestControl("ann")) {
    notes_.push_back("the request for control was not sent");
    return;
  }
  viewerSession* session = nullptr;
  // The last round's ended session stays until the service starts the next one (165).
  if (!waitUntil([&] { return bob_->hasNote(relayViewPeerType) && (session = bob_->relayedSession()) != nullptr; }, 60000,
                 serve)) {
    notes_.push_back("no relayed session within 60 s:\n" + host_.hostOutput());
    return;
  }
  const double started = nowMs();
  relayed_.setupMs.push_back(started - asked);
  const double bytesBefore = static_cast<double>(bob_->server().getTotalBytesRead(bob_->stream()));
  measure(relayed_, *session, started, serve,
          [&] { return static_cast<double>(bob_->server().getTotalBytesRead(bob_->stream())) - bytesBefore; });
  bob_->leaveRelayed();
  // The user's own share is back before the next round.
  if (!waitUntil([&] { return e2e::isListening(host_.port()); }, 15000, serve))
    notes_.push_back("the direct listener did not come back after the relayed share");
}

void relayBench::directRound() {
  viewerSession session(clock_, report_);
  viewerWishes wishes;
  wishes.resolution = depth;
  wishes.maxOutstanding = allowance;
  const double started = nowMs();
  if (!session.connect("127.0.0.2", host_.port(), host_.options().user.c_str(), host_.options().password.c_str(), wishes)) {
    notes_.push_back("the direct connection did not start");
    return;
  }
  auto serve = [&] {
    session.poll();
    bob_->poll();  // the service connection stays served
  };
  measure(direct_, session, started, serve,
          [&] { return session.stream() ? static_cast<double>(session.server().getTotalBytesRead(session.stream())) : 0.0; });
  session.disconnect();
  waitUntil([] { return false; }, 500, [&] { bob_->poll(); });
}

void relayBench::run() {
  for (int round = 1; round <= rounds_; ++round) {
    std::fprintf(stderr, "round %d: relayed\n", round);
    relayedRound();
    std::fprintf(stderr, "round %d: direct\n", round);
    directRound();
  }
}

void relayBench::print(const std::string& command) const {
  std::printf("%s\n\n", command.c_str());
  std::printf("Screen %d x %d, depth %d, %d tiles in flight; %d round(s), %d change(s) a session.\n\n", screenWidth,
              screenHeight, depth, allowance, rounds_, changes_);
  std::printf("| session | set-up ms | first picture ms | first picture bytes | 164 x 164 change ms | change bytes |\n");
  std::printf("|---|---|---|---|---|---|\n");
  auto row = [](const char* name, const figures& f) {
    const std::string setup = f.setupMs.empty() ? "-" : std::to_string(static_cast<long>(median(f.setupMs)));
    std::printf("| %s | %s | %.0f | %.0f | %.1f | %.0f |\n", name, setup.c_str(), median(f.firstMs), median(f.firstBytes),
                median(f.changeMs), median(f.changeBytes));
  };
  row("relayed", relayed_);
  row("direct", direct_);
  for (const std::string& note : notes_) std::printf("\nNote: %s\n", note.c_str());
}

}  // namespace
}  // namespace pendrel::bench

int main(int argc, char** argv) {
  int rounds = 3, changes = 10;
  std::string command = "relay_bench";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    command += " " + argument;
    if ((argument == "--rounds" || argument == "--changes") && i + 1 < argc) {
      const int value = std::atoi(argv[++i]);
      command += std::string(" ") + argv[i];
      if (value < 1 || value > 100) {
        std::fprintf(stderr, "%s takes 1 to 100\n", argument.c_str());
        return 2;
      }
      (argument == "--rounds" ? rounds : changes) = value;
    } else {
      std::fprintf(stderr, "usage: relay_bench [--rounds N] [--changes N]\n");
      return 2;
    }
  }
  pendrel::bench::relayBench bench(rounds, changes);
  if (!bench.start()) return 1;
  bench.run();
  bench.print(command);
  return 0;
}
