// pendrel-e2e-viewer: a viewer in a process of its own, for checks that kill it or stop it
// (SIGKILL drops its stream; SIGSTOP makes it fall silent).
//   pendrel-e2e-viewer PORT USER PASSWORD-FILE
// It connects to 127.0.0.1, prints "ready" once the picture flows and then keeps polling
// until it is ended or the session ends (it then prints "ended REASON").

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/e2e/viewer_run.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pendrel-e2e-viewer PORT USER PASSWORD-FILE\n");
    return 2;
  }
  std::string password;
  std::ifstream file(argv[3]);
  std::getline(file, password);
  pendrel::e2e::viewerRun viewer;
  pendrel::viewerWishes wishes;
  wishes.resolution = 16;
  if (!viewer.connect(std::stoi(argv[1]), argv[2], password, wishes) || !viewer.waitReady()) {
    std::printf("ended %s\n", viewer.session().endReason().c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  viewer.pollUntil([&] { return viewer.ended; }, 24 * 3600 * 1000);
  std::printf("ended %s\n", viewer.endReason.c_str());
  return 0;
}
