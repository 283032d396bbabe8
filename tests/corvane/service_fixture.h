#pragma once
// A corvane service and any number of viewing clients in one process on loopback, on a
// clock moved by hand, with the database in a fresh temporary folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/corvane-server/corvane_service.h"
#include "tools/viewer/rendezvous_viewer.h"

namespace pendrel::testing {

class serviceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corvane-test-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    folder = pattern;
    databasePath = folder + "/corvane.db";
    std::string error;
    store = std::make_unique<accountStore>();
    ASSERT_TRUE(store->open(databasePath, error)) << error;
    settings.listenAddress = 0x7F000001;
    settings.port = 0;
  }
  void TearDown() override {
    viewers.clear();
    service.reset();
    store.reset();
    std::filesystem::remove_all(folder);
  }

  // Starts (or restarts) the service with the current settings.
  void startService() {
    service.reset();
    service = std::make_unique<corvaneService>(clock, reports, *store, settings);
    ASSERT_TRUE(service->start());
  }
  int port() const { return service->listeningPort(); }

  void addAccount(const std::string& name, const std::string& password, bool temporary = false) {
    ASSERT_EQ(storeResult::done, store->createAccount(name, password, temporary));
  }

  rendezvousViewer& newViewer(rendezvousViewerSettings viewerSettings = {}) {
    viewers.push_back(std::make_unique<rendezvousViewer>(clock, reports, viewerSettings));
    return *viewers.back();
  }

  // One round for the service and every client; a short sleep lets loopback deliver.
  void pump() {
    if (service) service->poll();
    for (auto& viewer : viewers)
      if (!paused(viewer.get())) viewer->poll();
    ::usleep(100);
  }
  bool pumpUntil(const std::function<bool()>& done, int rounds = 4000) {
    for (int round = 0; round < rounds; ++round) {
      if (done()) return true;
      pump();
    }
    return done();
  }
  void pumpTimes(int rounds) {
    for (int round = 0; round < rounds; ++round) pump();
  }
  // Moves the clock in steps the streams' heartbeats keep up with.
  void advance(uint32_t ticks) {
    while (ticks > 0) {
      const uint32_t step = ticks < 120 ? ticks : 120;
      clock.advance(step);
      ticks -= step;
      pumpTimes(3);
    }
  }

  rendezvousViewer& loggedIn(const std::string& name, const std::string& password = "secret",
                             rendezvousViewerSettings viewerSettings = {}) {
    rendezvousViewer& viewer = newViewer(viewerSettings);
    viewer.login("127.0.0.1", port(), name.c_str(), password.c_str());
    EXPECT_TRUE(pumpUntil([&] { return viewer.phase() == rendezvousPhase::loggedIn; })) << name;
    return viewer;
  }

  // The notes of one type a client received, in order.
  static std::vector<rendezvousNote> notesOf(rendezvousViewer& viewer, int32_t type) {
    std::vector<rendezvousNote> found;
    for (const rendezvousNote& note : viewer.notes())
      if (note.type == type) found.push_back(note);
    return found;
  }

  bool paused(const rendezvousViewer* viewer) const {
    for (const rendezvousViewer* at : pausedViewers)
      if (at == viewer) return true;
    return false;
  }

  manualTickClock clock;
  collectingReporter reports;
  std::string folder;
  std::string databasePath;
  std::unique_ptr<accountStore> store;
  serviceSettings settings;
  std::unique_ptr<corvaneService> service;
  std::vector<std::unique_ptr<rendezvousViewer>> viewers;
  std::vector<const rendezvousViewer*> pausedViewers;  // not polled: they do not read
};

}  // namespace pendrel::testing
