/*
 * Launches Xvfb as a child process, learns over a pipe which display number it took, and reports
 * success once a client can connect to that display. start() reads the number, probes the display
 * and then, if asked, runs openbox on it; each wait has a time limit. display_ is set after the
 * number has arrived, and environment() and the window manager depend on it, so both are of use
 * only after that point.
 */
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace pendrel::testsupport {
namespace {

// Reads the display number Xvfb writes when it is ready; bounded by timeoutMs.
std::string readDisplayNumber(int fd, int timeoutMs) {
  std::string number;
  // Each pass waits at most 50 ms and reads at most one byte, so "99" and its newline need three
  // passes, and 15000 allows 300.
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    char c;
    const ssize_t got = read(fd, &c, 1);
    // End of file or an error before the newline drops the digits read so far, so the caller sees
    // an empty string and not a partial number.
    if (got <= 0) break;
    if (c == '\n') return number;
    number += c;
  }
  return "";
}

bool waitUntilConnectable(const std::string& display, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    if (Display* connection = XOpenDisplay(display.c_str())) {
      XCloseDisplay(connection);
      return true;
    }
    usleep(50000);
  }
  return false;
}

}  // namespace

xvfbServer::~xvfbServer() { stop(); }

bool xvfbServer::start(const xvfbOptions& options) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  std::vector<std::string> args{
      "-displayfd", std::to_string(pipeEnds[1]), "-nolisten", "tcp", "-noreset", "-screen", "0",
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth)};
  if (!options.withMitShm) {
    args.push_back("-extension");
    args.push_back("MIT-SHM");
  }
  args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
  const bool started = server_.start("Xvfb", args);
  // Our copy of the write end has to go before reading: while it is open, an Xvfb that dies early
  // would not give end of file, and the read would run to its timeout.
  close(pipeEnds[1]);
  const std::string number = started ? readDisplayNumber(pipeEnds[0], 15000) : "";
  close(pipeEnds[0]);
  if (number.empty()) {
    server_.stop();
    return false;
  }
  display_ = ":" + number;
  if (!waitUntilConnectable(display_, 10000)) return false;
  return !options.withWindowManager || startWindowManager();
}

bool xvfbServer::startWindowManager() {
  if (!windowManager_.start("openbox", {"--sm-disable"}, environment())) return false;
  // Owning WM_S0 comes early in openbox's start; windows mapped before it publishes
  // _NET_CLIENT_LIST may never be managed, so wait for both.
  Display* connection = XOpenDisplay(display_.c_str());
  if (!connection) return false;
  const Atom managerSelection = XInternAtom(connection, "WM_S0", False);
  const Atom clientList = XInternAtom(connection, "_NET_CLIENT_LIST", False);
  bool ready = false;
  for (int waited = 0; waited < 10000 && !ready; waited += 50) {
    int propertyCount = 0;
    Atom* properties = XListProperties(connection, DefaultRootWindow(connection), &propertyCount);
    bool published = false;
    for (int i = 0; i < propertyCount; ++i) published = published || properties[i] == clientList;
    if (properties) XFree(properties);
    // Both signs must hold in the same pass.
    ready = published && XGetSelectionOwner(connection, managerSelection) != None;
    if (!ready) usleep(50000);
  }
  XCloseDisplay(connection);
  return ready;
}

void xvfbServer::stop() {
  // The window manager is a client of the server, so it ends first, while its connection still
  // exists.
  windowManager_.stop();
  server_.stop();
}

std::vector<std::string> xvfbServer::environment() const {
  return {"DISPLAY=" + display_, "NO_AT_BRIDGE=1"};
}

}  // namespace pendrel::testsupport
