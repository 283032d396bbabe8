// The rendezvous service under load: 2000 logged-in clients on loopback. The service runs
// in a child process (so its resident memory is its own) with its ordinary loop; the
// clients share one stream server in this process and do the login of a real client
// (answer, own challenge, password keys both ways).
//
// Reports: login rate, resident memory of the service per idle client, instant-message
// delivery latency (sender's send to recipient's read: median, p99) at a light steady
// rate and under a burst, and the messages per second of the burst.
//
//   corvane_bench [clients] [seconds of steady traffic]

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/session/process_stats.h"
#include "rendezvous/login_digest.h"
#include "rendezvous/rendezvous_messages.h"
#include "tools/corvane-server/corvane_service.h"

namespace {

using namespace pendrel;
using clockType = std::chrono::steady_clock;

// The parent fills a temporary account database, forks the service on it, and then plays all the
// clients from a single thread. Everything on the client side moves only while pump runs: it
// finishes connects, flushes and reads sockets, and so triggers received, which carries the login
// forward and records deliveries. The phases build on each other: logins in waves, memory at idle,
// steady traffic, then the burst. Send times are comparable with receive times because both ends
// of a message are in this process and use the same clock.
int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clockType::now().time_since_epoch()).count();
}

// Every client and both ends of its connection need a descriptor.
void raiseDescriptorLimit() {
  // Raising the soft limit to the hard one needs no privilege. main does it before the fork, so
  // the service inherits the higher limit too.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The defaults stand for failure: main gives up on a pid that is not positive or on port 0.
struct serviceProcess {
  pid_t pid = -1;
  int port = 0;
};

// The child: the service's own loop until SIGTERM.
serviceProcess startService(const std::string& database) {
  // The pipe carries one int, the port, from the child to the parent.
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeEnds[0]);
    ::signal(SIGTERM, SIG_DFL);
    // The store main used to create the accounts is gone before the fork, so the child opens the
    // database for itself.
    accountStore store;
    std::string error;
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    if (!store.open(database, error)) _exit(1);
    monotonicTickClock clock;
    stderrReporter report;
    serviceSettings settings;
    settings.listenAddress = 0x7F000001;
    settings.port = 0;
    corvaneService service(clock, report, store, settings);
    if (!service.start()) _exit(1);
    const int port = service.listeningPort();
    // Sent only once the service has started, so a port received by the parent also means that
    // clients can connect. A raw int will do because both ends are the same program.
    if (::write(pipeEnds[1], &port, sizeof port) != sizeof port) _exit(1);
    ::close(pipeEnds[1]);
    for (;;) {
      service.waitForActivity(10);
      service.poll();
    }
  }
  ::close(pipeEnds[1]);
  serviceProcess process{pid, 0};
  // The parent has closed its own write end by now. If the child exits early, the read therefore
  // returns 0 bytes instead of blocking, and the port stays 0.
  if (::read(pipeEnds[0], &process.port, sizeof process.port) != sizeof process.port) process.port = 0;
  ::close(pipeEnds[0]);
  return process;
}

// One client: the login of a real client, then it only receives (and echoes) messages.
struct benchClient {
  std::string name;
  streamInfo* stream = nullptr;
  bool versionSent = false;
  bool loggedIn = false;
  // The same text for every client; the service's answer is checked against it in received.
  char ownChallenge[32] = "bench-own-challenge";
  int64_t loginStarted = 0;
};

// Holds all clients and one shared packing buffer. A client is known by its index, because its
// address can change when the vector grows.
class clientPool {
 public:
  // clock_ and report_ are declared before server_, so they exist when server_ is built from them.
  explicit clientPool(int port) : server_(clock_, report_), port_(port), out_(rendezvousLargestMessage) {}

  void connect(int index, const std::string& name) {
    // Growing the vector may move the clients, so the channel callback below captures the index
    // and looks the client up again on each call.
    if (static_cast<int>(clients_.size()) <= index) clients_.resize(static_cast<size_t>(index) + 1);
    benchClient& client = clients_[static_cast<size_t>(index)];
    client.name = name;
    client.loginStarted = nowNs();
    // Returns before the connection is made; pump completes it. If it returns null, the client
    // keeps its slot and is passed over by pump and sendStamped.
    client.stream = server_.connectToStreamNoWait("CorvaneClient", "127.0.0.1", port_, rendezvousStreamSize,
                                                  rendezvousStreamSize);
    if (!client.stream) return;
    server_.streamAddChannel(client.stream, rendezvousChannel,
                             [this, index](streamInfo*, int, const uint8_t* data, int32_t length) {
                               received(clients_[static_cast<size_t>(index)], data, length);
                             },
                             0);
  }

  // One round: connects that finished, readable streams read, pending frames pushed on.
  void pump(int milliseconds) {
    // fds_ and owners_ are rebuilt together each round, so entry i of one belongs to entry i of
    // the other even when some clients are left out.
    fds_.clear();
    owners_.clear();
    for (benchClient& client : clients_) {
      streamInfo* stream = client.stream;
      if (!stream) continue;
      if (!stream->connected) {
        // A client still connecting is not polled in this round and is asked again in the next.
        if (server_.checkConnectionProgress(stream) != 1) continue;
      }
      // The version is the first message on a new connection and goes out once.
      if (!client.versionSent) {
        client.versionSent = true;
        send(client, packVersionNumber(out_.data(), capacity()));
      }
      short events = POLLIN;
      // POLLOUT is asked for only with bytes pending. An idle socket is nearly always writable, so
      // asking each time would make poll return at once and the loop spin.
      if (stream->pendingSendBytes > 0) events |= POLLOUT;
      fds_.push_back({stream->socket, events, 0});
      owners_.push_back(&client);
    }
    ::poll(fds_.data(), fds_.size(), milliseconds);
    for (size_t i = 0; i < fds_.size(); ++i) {
      streamInfo* stream = owners_[i]->stream;
      if (fds_[i].revents & POLLOUT) {
        server_.checkFlowControlOut(stream);
        server_.sendDataOutStream(stream);
      }
      // A hang-up or error takes the read path too, so the stream layer gets to see it.
      if (fds_[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        // This loop does its own polling, so it marks the stream as having data before asking the
        // server to read it.
        stream->dataWaiting = 1;
        server_.checkForData(stream);
      }
    }
    if (nowNs() - lastBeat_ > 1'000'000'000) {
      lastBeat_ = nowNs();
      server_.checkAllStreamsHeartBeat();
    }
  }

  int loggedIn() const { return loggedIn_; }
  std::vector<int64_t>& latencies() { return latencies_; }
  std::vector<int64_t>& loginTimes() { return loginTimes_; }
  int64_t delivered() const { return delivered_; }

  // The send time travels in the text, so the recipient measures the whole way.
  bool sendStamped(int from, int to) {
    benchClient& sender = clients_[static_cast<size_t>(from)];
    // A client with unsent bytes is refused, so no queue builds up on the sending side and the
    // latency is not inflated by waiting there. In the burst this is what sets the pace.
    if (!sender.stream || sender.stream->pendingSendBytes > 0) return false;
    char text[64];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(nowNs()));
    return send(sender, packInstantMessage(out_.data(), capacity(), clients_[static_cast<size_t>(to)].name.c_str(), text)) == 0;
  }

 private:
  int32_t capacity() const { return static_cast<int32_t>(out_.size()); }
  // Every message is packed into out_, so each one has to be handed over here before the next is
  // packed. A length of zero or less is not sent and gives -1, the same as a missing stream.
  int send(benchClient& client, int32_t length) {
    if (!client.stream || length <= 0) return -1;
    return server_.sendMessageG(client.stream, rendezvousChannel, length, out_.data());
  }

  // Runs inside pump, through checkForData. The login goes: answer the service's challenge, on
  // acceptance send an own challenge and switch the sending password on, confirm the service's
  // answer, and set the receiving password when the service announces it. A message that cannot be
  // read is dropped without an answer.
  void received(benchClient& client, const uint8_t* data, int32_t length) {
    byteReader reader(data, length);
    const int32_t type = readRendezvousType(reader);
    char text[rendezvousStringCapacity];
    switch (type) {
      case loginChallengeType: {
        if (!readServicePassWordChallenge(reader, text)) return;
        uint8_t digest[16];
        // The password is the one main gave every account; the digest ties it to this challenge
        // and this user name.
        rendezvousDigest(text, client.name.c_str(), "secret", digest);
        send(client, packClientPassWordResponse(out_.data(), capacity(), client.name.c_str(), digest));
        return;
      }
      case loginStatusType: {
        int32_t accepted = 0;
        if (!readPassWordStatus(reader, rendezvousDirection::toClient, accepted) || !accepted) return;
        send(client, packClientPassWordChallenge(out_.data(), capacity(), client.name.c_str(), client.ownChallenge));
        send(client, packPassWordEmploy(out_.data(), capacity(), rendezvousDirection::toService, true));
        // Set after the employ message has been handed over, so that message still goes out under
        // the old setting and the ones after it under the new.
        server_.setPassWordS(client.stream, "secret");
        return;
      }
      case loginResponseType:
        // The confirmation is sent only if the service's answer matches the own challenge, which
        // shows that it knows the password as well.
        if (readServicePassWordResponse(reader, text) &&
            checkResponseMD5G(client.name.c_str(), "secret", text, client.ownChallenge))
          send(client, packPassWordStatus(out_.data(), capacity(), rendezvousDirection::toService, true));
        return;
      case loginEmployType: {
        int32_t on = 0;
        if (readPassWordEmploy(reader, rendezvousDirection::toClient, on)) server_.setPassWordR(client.stream, on ? "secret" : "");
        return;
      }
      case friendsListType:
        // The first friends list is taken as the end of the login. The flag keeps a later list
        // from counting the client twice or adding a second login time.
        if (!client.loggedIn) {
          client.loggedIn = true;
          ++loggedIn_;
          loginTimes_.push_back(nowNs() - client.loginStarted);
        }
        return;
      case instantMessageDeliveryType: {
        nameAndTextFields fields;
        if (!readInstantMessageDelivery(reader, fields)) return;
        // The text is the sender's clock reading in nanoseconds. It is compared before the echo is
        // packed, so the echo's cost stays out of this message's figure.
        latencies_.push_back(nowNs() - std::atoll(fields.text));
        ++delivered_;
        send(client, packInstantMessageEcho(out_.data(), capacity(), fields.name, fields.text));
        return;
      }
      default: return;
    }
  }

  monotonicTickClock clock_;
  stderrReporter report_;
  streamServer server_;
  int port_;
  std::vector<benchClient> clients_;
  std::vector<pollfd> fds_;
  std::vector<benchClient*> owners_;
  std::vector<uint8_t> out_;
  std::vector<int64_t> latencies_;
  std::vector<int64_t> loginTimes_;
  int loggedIn_ = 0;
  int64_t delivered_ = 0;
  int64_t lastBeat_ = 0;
};

// Takes a copy, so sorting leaves the caller's order alone, and turns nanoseconds into
// milliseconds. With 4 values, 0.5 picks index 2 and 0.99 picks index 3; 1.0 would give 4 and is
// held to 3, the largest. An empty list gives 0.
double percentile(std::vector<int64_t> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
  return static_cast<double>(values[at]) / 1e6;
}

void reportLatency(const char* what, std::vector<int64_t>& latencies) {
  std::printf("%-34s %8zu messages  median %.3f ms  p99 %.3f ms  max %.3f ms\n", what, latencies.size(),
              percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int steadySeconds = argc > 2 ? std::atoi(argv[2]) : 5;
  raiseDescriptorLimit();
  ::signal(SIGPIPE, SIG_IGN);

  char folderPattern[] = "/tmp/corvane-bench-XXXXXX";
  // mkdtemp writes the final name into the array, so it cannot be a string literal.
  if (!::mkdtemp(folderPattern)) return 1;
  const std::string database = std::string(folderPattern) + "/bench.db";
  {
    accountStore store;
    std::string error;
    if (!store.open(database, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    // The names and the password must match those the clients log in with.
    for (int i = 0; i < clients; ++i) store.createAccount("user" + std::to_string(i), "secret", false);
  }
  const serviceProcess service = startService(database);
  if (service.pid <= 0 || service.port == 0) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  ::usleep(100000);
  // The baseline is taken after a short pause and before any client connects, so the later
  // difference is due to the clients.
  const long baseKb = pendrel::bench::residentKilobytes(service.pid);

  // Logins, in waves so the accept queue never overflows.
  clientPool pool(service.port);
  const int64_t loginStart = nowNs();
  constexpr int wave = 100;
  for (int first = 0; first < clients; first += wave) {
    for (int i = first; i < std::min(clients, first + wave); ++i) pool.connect(i, "user" + std::to_string(i));
    // The target adds up over the waves: 250 clients wait for 100, 200 and then 250. Each wave
    // gives up after 20 seconds.
    const int64_t waveStart = nowNs();
    while (pool.loggedIn() < std::min(clients, first + wave) && nowNs() - waveStart < 20'000'000'000LL) pool.pump(1);
  }
  const double loginSeconds = static_cast<double>(nowNs() - loginStart) / 1e9;
  std::printf("logged in                          %d of %d clients in %.2f s: %.0f logins/s (login median %.2f ms)\n",
              pool.loggedIn(), clients, loginSeconds, pool.loggedIn() / loginSeconds, percentile(pool.loginTimes(), 0.5));

  // Idle: what the service holds per logged-in client.
  for (int i = 0; i < 200; ++i) pool.pump(5);
  const long idleKb = pendrel::bench::residentKilobytes(service.pid);
  // The divisor is at least 1, so the line can be printed even if nobody logged in.
  std::printf("service resident memory            %ld KB idle before, %ld KB with the clients: %.1f KB per client\n",
              baseKb, idleKb, static_cast<double>(idleKb - baseKb) / std::max(1, pool.loggedIn()));

  // Steady: 200 messages a second between random pairs.
  srand(7);
  const int64_t steadyEnd = nowNs() + static_cast<int64_t>(steadySeconds) * 1'000'000'000LL;
  int64_t nextSend = nowNs();
  while (nowNs() < steadyEnd) {
    if (nowNs() >= nextSend) {
      const int from = rand() % clients;
      // The offset from the sender is 1 to clients - 1, so nobody writes to themselves. With 2000
      // clients, sender 1999 and a draw of 0, the recipient is 0.
      const int to = (from + 1 + rand() % (clients - 1)) % clients;
      pool.sendStamped(from, to);
      // 5 ms apart makes 200 a second. A late pass catches up, because the step is added to the
      // due time.
      nextSend += 5'000'000;
    }
    pool.pump(1);
  }
  // Lets messages still on their way arrive before the latencies are reported.
  for (int i = 0; i < 100; ++i) pool.pump(2);
  reportLatency("steady 200/s delivery latency", pool.latencies());

  // Burst: every client sends to its neighbour as fast as its stream takes it.
  pool.latencies().clear();
  const int64_t burstStart = nowNs();
  // Clearing the latencies does not reset the delivery count, so the burst starts from a baseline.
  const int64_t deliveredBefore = pool.delivered();
  const int64_t burstEnd = burstStart + 3'000'000'000LL;
  while (nowNs() < burstEnd) {
    // Each pass offers one message per client, and the zero timeout below keeps the loop from
    // waiting between passes.
    for (int i = 0; i < clients; ++i) pool.sendStamped(i, (i + 1) % clients);
    pool.pump(0);
  }
  const int64_t settle = nowNs();
  // Taken before the two seconds of draining, so late arrivals do not raise the rate. Their
  // latencies still join the report, which keeps the slowest messages in p99 and max.
  const int64_t deliveredInBurst = pool.delivered() - deliveredBefore;
  while (nowNs() - settle < 2'000'000'000LL) pool.pump(1);
  const double burstSeconds = static_cast<double>(settle - burstStart) / 1e9;
  std::printf("burst                              %.0f messages/s delivered (%lld in %.2f s)\n",
              static_cast<double>(deliveredInBurst) / burstSeconds, static_cast<long long>(deliveredInBurst),
              burstSeconds);
  reportLatency("burst delivery latency", pool.latencies());
  // Read while the service is still alive; it covers the logins as well as the traffic.
  std::printf("service cpu                        %.2f s\n", pendrel::bench::cpuSeconds(service.pid));

  ::kill(service.pid, SIGTERM);
  ::waitpid(service.pid, nullptr, 0);
  std::filesystem::remove_all(folderPattern);
  return 0;
}
