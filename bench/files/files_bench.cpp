// File transfer through the real host: a viewer from the viewer library downloads a file of
// random bytes from the host's "Shared" folder and uploads another, on loopback, and the
// rates are set beside the stream layer's own rate for the same 90000-byte messages in the
// same run, and beside the ceiling that the file channel's pacing sets.
//
//   files_bench [megabytes]     (200 by default)

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "channels/file_messages.h"
#include "channels/file_transfer.h"
#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "stream/stream_server.h"
#include "tests/e2e/running_host.h"
#include "tests/e2e/viewer_run.h"

namespace {

using namespace pendrel;
namespace fs = std::filesystem;
using seconds = std::chrono::duration<double>;

// The pacing: at most piecesPerTick pieces a tick, never more than the channel's allowance
// unacknowledged, one driver tick per 50 ms clock step. The acknowledgements of a tick's
// pieces come back before the next tick, so a tick sends a whole allowance.
constexpr double tickSeconds = 0.05;
constexpr int32_t fileAllowance = 5;
constexpr double ceilingBytesPerSecond =
    double(filePieceSize) * (fileAllowance < piecesPerTick ? fileAllowance : piecesPerTick) / tickSeconds;

void writeRandomFile(const fs::path& path, size_t size) {
  std::mt19937_64 random(7);
  std::vector<uint64_t> block(1 << 14);
  std::ofstream file(path, std::ios::binary);
  for (size_t written = 0; written < size;) {
    for (uint64_t& word : block) word = random();
    const size_t now = std::min(size - written, block.size() * sizeof(uint64_t));
    file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(now));
    written += now;
  }
}

uint64_t sizeOf(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

// The stream layer alone: two servers in this process on loopback, 90000-byte messages on
// one channel without an allowance, as fast as the socket takes them.
double streamLayerRate(size_t total) {
  monotonicTickClock clock;
  collectingReporter reports;
  streamServer host(clock, reports), peer(clock, reports);
  host.setListenAddress(INADDR_LOOPBACK);
  streamInfo* hostStream = nullptr;
  int64_t received = 0;
  streamOffer* offer = host.streamListen("bench", 200000, 200000,
                                         [&](streamInfo* stream, const char*) { hostStream = stream; });
  host.streamOfferChannel(offer, 5, [&](streamInfo*, int, const uint8_t*, int32_t length) { received += length; }, 0);
  host.startServer(0);
  streamInfo* peerStream = peer.connectToStreamNoWait("bench", "127.0.0.1", host.listeningPort(),
                                                      200000, 200000);
  auto pump = [&] {
    if (peerStream && !peerStream->connected) peer.checkConnectionProgress(peerStream);
    host.poll();
    peer.poll();
  };
  for (int round = 0; round < 100000 && !(hostStream && peerStream && peerStream->connected); ++round) pump();
  if (!hostStream) return 0;
  const std::vector<uint8_t> message(fileBytesHeader + filePieceSize, 0x5A);
  const auto start = std::chrono::steady_clock::now();
  int64_t sent = 0;
  while (sent < int64_t(total)) {
    if (peer.sendMessageG(peerStream, 5, int32_t(message.size()), message.data()) == 0) sent += int64_t(message.size());
    pump();
  }
  while (received < sent) pump();
  return double(received) / seconds(std::chrono::steady_clock::now() - start).count();
}

template <class Predicate>
double timed(e2e::viewerRun& viewer, Predicate done, int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  if (!viewer.pollUntil(done, timeoutMs)) return -1;
  return seconds(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const size_t size = megabytes * 1000 * 1000;
  e2e::runningHost host;
  e2e::hostOptions options;
  options.windowManager = false;
  if (!host.start(PENDREL_HOST_PROGRAM, options)) {
    std::fprintf(stderr, "the host did not start\n%s", host.hostOutput().c_str());
    return 1;
  }
  const fs::path shared = fs::path(host.folder()) / "data" / "pendrel" / "Shared";
  const fs::path local = fs::path(host.folder()) / "viewer";
  fs::create_directories(local);
  writeRandomFile(shared / "down.bin", size);
  writeRandomFile(local / "up.bin", size);

  e2e::viewerRun viewer;
  viewerWishes wishes;
  wishes.maxOutstanding = 8;
  if (!viewer.connect(host.port(), options.user, options.password, wishes) || !viewer.waitReady()) {
    std::fprintf(stderr, "the viewer did not reach the host: %s\n", viewer.session().endReason().c_str());
    return 1;
  }
  viewerFiles& files = viewer.session().files();
  files.listDefault();
  viewer.pollUntil([&] { return files.listingsReceived() > 0; }, 10000);

  const int timeoutMs = int(size / 1000) + 60000;  // at 1 MB/s and a minute more
  files.download(0, local / "down.bin");
  const double down = timed(viewer, [&] { return files.download() != downloadState::receiving; }, timeoutMs);
  const bool downOk = files.download() == downloadState::done && sizeOf(local / "down.bin") == size;

  files.upload(local / "up.bin", "up.bin");
  const double up = timed(
      viewer, [&] { return files.upload() == uploadState::failed || sizeOf(shared / "up.bin") == size; }, timeoutMs);
  const bool upOk = sizeOf(shared / "up.bin") == size;

  const double stream = streamLayerRate(size);
  auto row = [&](const char* what, double secondsTaken, bool ok) {
    if (!ok || secondsTaken <= 0) {
      std::printf("| %s | %zu | failed (%s) | | |\n", what, megabytes, files.problem().c_str());
      return;
    }
    const double rate = double(size) / secondsTaken;
    std::printf("| %s | %zu | %.2f | %.2f | %.0f %% |\n", what, megabytes, secondsTaken, rate / 1e6,
                100.0 * rate / ceilingBytesPerSecond);
  };
  std::printf("| transfer | MB | seconds | MB/s | of the %.1f MB/s ceiling |\n|---|---|---|---|---|\n",
              ceilingBytesPerSecond / 1e6);
  row("download (host to viewer)", down, downOk);
  row("upload (viewer to host)", up, upOk);
  std::printf("| stream layer, 90000-byte messages, no pacing | %zu | %.2f | %.2f | %.0f %% |\n", megabytes,
              double(size) / stream, stream / 1e6, 100.0 * stream / ceilingBytesPerSecond);
  viewer.session().disconnect();
  return downOk && upOk ? 0 : 1;
}
