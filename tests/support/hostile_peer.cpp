/*
 * Talks to the host over a non-blocking TCP socket. Outgoing, sendOpening() and sendResponse()
 * pack a message, sendFrame() wraps it under the initial stream key, and sendBytes() pushes it
 * out. Incoming, poll() gathers bytes in pending_, cuts them into frames and stores the opened
 * ones in received_; ofType(), challenge() and statuses() read only that store, so they show
 * nothing new until poll() has run.
 */
#include "tests/support/hostile_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "foundation/byte_reader.h"
#include "foundation/packing.h"
#include "security/protection.h"
#include "session/session_messages.h"
#include "stream/stream_frame.h"

namespace pendrel::e2e {

double peerClockMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void peerPauseMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

hostilePeer::~hostilePeer() { close(); }

bool hostilePeer::connect(int port, const std::string& from, int timeoutMs) {
  close();
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket_ < 0) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // The local port stays 0, so the kernel picks one; only the source address is chosen.
  if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
      ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close();
    return false;
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS) {
    close();
    return false;
  }
  pollfd waiting{socket_, POLLOUT, 0};
  int error = 0;
  socklen_t size = sizeof error;
  // A failed connect also makes the socket writable, so SO_ERROR decides whether it came up.
  if (::poll(&waiting, 1, timeoutMs) != 1 || getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 ||
      error != 0) {
    close();
    return false;
  }
  // Old bytes must go, or half a frame from the last connection would be parsed as the start of
  // this one.
  peerClosed_ = false;
  pending_.clear();
  received_.clear();
  return true;
}

// Leaves received_ alone, so messages can still be examined until the next successful connect().
void hostilePeer::close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

bool hostilePeer::sendBytes(const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  // A host that stops reading fills the socket buffer; the deadline turns that into false instead
  // of a hang.
  const double deadline = peerClockMs() + 5000;
  while (socket_ >= 0 && sent < bytes.size() && peerClockMs() < deadline) {
    // MSG_NOSIGNAL makes a closed connection an error here instead of a SIGPIPE that would end the
    // test.
    const ssize_t result = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (result > 0) {
      sent += static_cast<size_t>(result);
    } else if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      peerPauseMs(1);
    } else {
      return false;
    }
  }
  return sent == bytes.size();
}

bool hostilePeer::sendFrame(int channel, const std::vector<uint8_t>& data, bool verify, bool encrypt) {
  char key[streamKeyLength + 1];
  fillStreamKey(key, initialStreamKey());
  MD5_CTX context;
  const int32_t length = static_cast<int32_t>(data.size());
  std::vector<uint8_t> frame(static_cast<size_t>(frameSize(length, true)));
  const int32_t size = buildFrame(frame.data(), channel, data.data(), length, verify, encrypt, key, context);
  if (size < 0) return false;
  // The buffer was sized for the true flag whatever verify says, so it is cut to what buildFrame()
  // wrote.
  frame.resize(static_cast<size_t>(size));
  return sendBytes(frame);
}

bool hostilePeer::sendTamperedFrame(int channel, const std::vector<uint8_t>& data) {
  char key[streamKeyLength + 1];
  fillStreamKey(key, initialStreamKey());
  MD5_CTX context;
  const int32_t length = static_cast<int32_t>(data.size());
  std::vector<uint8_t> frame(static_cast<size_t>(frameSize(length, true)));
  const int32_t size = buildFrame(frame.data(), channel, data.data(), length, 1, 1, key, context);
  if (size < 0) return false;
  frame.resize(static_cast<size_t>(size));
  // XOR with a nonzero value changes the byte whatever it held, and doing it after buildFrame()
  // leaves the rest of the frame intact.
  frame[frameLengthField + 3] ^= 0x55;  // the first byte of the digest
  return sendBytes(frame);
}

bool hostilePeer::sendOpening(const std::string& name) {
  std::vector<uint8_t> request(4 + name.size());
  int32_t offset = 0;
  stuffShort(request.data(), &offset, 1);
  stuffString(request.data(), &offset, name.c_str());
  request.resize(static_cast<size_t>(offset));
  return sendFrame(0, request);
}

bool hostilePeer::sendResponse(const std::string& bytes) {
  uint8_t digest[16] = {};
  // "abc" gives three bytes and thirteen zeros; of twenty bytes the first sixteen are used.
  std::memcpy(digest, bytes.data(), bytes.size() < 16 ? bytes.size() : 16);
  uint8_t message[64];
  const int32_t length = packPassWordResponse(message, digest);
  return sendFrame(1, std::vector<uint8_t>(message, message + length));
}

bool hostilePeer::poll() {
  if (socket_ < 0 || peerClosed_) return false;
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t result = ::recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (result > 0) {
      pending_.insert(pending_.end(), chunk, chunk + result);
      continue;
    }
    // Zero is an orderly close and would-block just means nothing more for now. Frames already in
    // pending_ are still opened below, even when the result is false.
    if (result == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) peerClosed_ = true;
    break;
  }
  char key[streamKeyLength + 1];
  fillStreamKey(key, initialStreamKey());
  MD5_CTX context;
  while (pending_.size() >= 4) {
    byteReader prefix(pending_.data(), 4);
    const uint32_t length = static_cast<uint32_t>(prefix.readLong());
    // A length of 10 needs 14 bytes with its prefix; with 12 here, the rest is left for a later
    // poll().
    if (pending_.size() < 4 + static_cast<size_t>(length)) break;
    std::vector<uint8_t> body(pending_.begin() + 4, pending_.begin() + 4 + length);
    pending_.erase(pending_.begin(), pending_.begin() + 4 + length);
    openedFrame frame;
    if (openFrame(body.data(), static_cast<int32_t>(length), 0, 0, key, context, &frame) != frameCheck::passed)
      continue;  // after the host's key switch: not ours to read
    received_.push_back({frame.channel, std::vector<uint8_t>(frame.data, frame.data + frame.length)});
  }
  return !peerClosed_;
}

std::vector<std::vector<uint8_t>> hostilePeer::ofType(int32_t type) const {
  std::vector<std::vector<uint8_t>> found;
  for (const message& each : received_) {
    if (each.channel != 1 || each.data.size() < 2) continue;
    byteReader reader(each.data.data(), static_cast<int32_t>(each.data.size()));
    if (readStartType(reader) == type) found.push_back(each.data);
  }
  return found;
}

std::string hostilePeer::challenge() const {
  const auto challenges = ofType(passWordChallengeType);
  if (challenges.empty()) return "";
  byteReader reader(challenges.front().data(), static_cast<int32_t>(challenges.front().size()));
  // ofType() returns whole messages, so the type must be read past again before the text.
  readStartType(reader);
  char text[challengeCapacity] = {};
  return readPassWordChallenge(reader, text) ? text : "";
}

std::vector<int> hostilePeer::statuses() const {
  std::vector<int> values;
  for (const auto& data : ofType(passWordStatusType)) {
    byteReader reader(data.data(), static_cast<int32_t>(data.size()));
    readStartType(reader);
    int32_t value = 0;
    if (readPassWordStatus(reader, value)) values.push_back(value);
  }
  return values;
}

}  // namespace pendrel::e2e
