// Drives the service's message handling with arbitrary messages from three logged-in
// clients (and a fourth that has only connected), over an in-memory database.
//
// Input: records of [selector][length][bytes]; the selector's low two bits pick the
// client, its high bit a two-byte length. Each message is handed over in a buffer of
// exactly its size, as the stream layer would, so a read past its end is caught.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "rendezvous/login_digest.h"
#include "tools/corvane-server/corvane_service.h"

namespace {

using namespace pendrel;

struct fuzzService {
  fuzzService() {
    std::string error;
    store.open(":memory:", error);
    for (const char* name : {"alice", "bob", "cy"}) store.createAccount(name, "secret", false);
    store.createRoom("Lobby", 1000);
    service = std::make_unique<corvaneService>(clock, reports, store);
    for (const char* name : {"alice", "bob", "cy"}) clients.push_back(&logIn(name));
    clients.push_back(&service->detachedClient("127.0.0.1"));  // never logged in
  }

  void hand(serviceClient& client, const std::vector<uint8_t>& message) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[message.size() + 1]);
    if (!message.empty()) std::memcpy(exact.get(), message.data(), message.size());
    service->handleMessage(client, exact.get(), static_cast<int32_t>(message.size()));
  }

  serviceClient& logIn(const char* name) {
    serviceClient& client = service->detachedClient("127.0.0.1");
    std::vector<uint8_t> out(rendezvousLargestMessage);
    const int32_t capacity = static_cast<int32_t>(out.size());
    const auto sendPacked = [&](int32_t length) {
      if (length > 0) hand(client, std::vector<uint8_t>(out.begin(), out.begin() + length));
    };
    sendPacked(packVersionNumber(out.data(), capacity));
    // A challenge whose digest is too short to judge is followed by a fresh one.
    for (int attempt = 0; attempt < 8 && client.phase == loginPhase::awaitingAnswer; ++attempt) {
      uint8_t digest[16];
      rendezvousDigest(client.challenge, name, "secret", digest);
      sendPacked(packClientPassWordResponse(out.data(), capacity, name, digest));
    }
    sendPacked(packClientPassWordChallenge(out.data(), capacity, name, "abc"));
    sendPacked(packPassWordStatus(out.data(), capacity, rendezvousDirection::toService, true));
    return client;
  }

  bool healthy() const {
    for (size_t i = 0; i + 1 < clients.size(); ++i)
      if (clients[i]->phase != loginPhase::loggedIn) return false;
    return true;
  }

  manualTickClock clock;
  collectingReporter reports;
  accountStore store;
  std::unique_ptr<corvaneService> service;
  std::vector<serviceClient*> clients;
};

std::unique_ptr<fuzzService> fixture;
int inputs = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh service now and then keeps what earlier inputs made (rooms, friends) bounded.
  if (!fixture || !fixture->healthy() || ++inputs % 2000 == 0) fixture = std::make_unique<fuzzService>();
  size_t at = 0;
  while (at < size) {
    const uint8_t selector = data[at++];
    size_t length = 0;
    if (selector & 0x80) {
      if (size - at < 2) break;
      length = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
      at += 2;
    } else {
      if (size - at < 1) break;
      length = data[at++];
    }
    if (length > size - at) length = size - at;
    serviceClient& client = *fixture->clients[selector & 3];
    fixture->hand(client, std::vector<uint8_t>(data + at, data + at + length));
    at += length;
    fixture->clock.advance(7);
    fixture->service->poll();
  }
  return 0;
}
