/*
 * Fills a recording buffer on a worker thread and supplies a hand-fed source to drive it. record()
 * leaves one request under the lock and wakes run(), which passes it to fill(); that reads bursts
 * from the source, joins them into words and publishes these in order. busy_ admits one recording
 * at a time and is cleared just before the finished notice runs. close() ends the worker first and
 * only then closes the source, so the two never use the device at once.
 */
#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/sound_input.h"

namespace pendrel {

uint32_t unusedMarkWord() {
  // Copying the bytes gives the same memory order on any processor, so a recorded word compares
  // equal exactly when its four bytes are those of the marker. The value is built once, on first
  // use.
  static const uint32_t word = [] {
    uint32_t value;
    std::memcpy(&value, ">WB<", 4);
    return value;
  }();
  return word;
}

recordingBuffer::recordingBuffer(int32_t bytes)
    : words_(bytes > 0 ? bytes / 4 : 0), data_(std::make_unique<std::atomic<uint32_t>[]>(static_cast<size_t>(words_))) {
  markAll();
}

// Stops at the end of the buffer if count reaches past it; first must not be negative.
void recordingBuffer::mark(int32_t first, int32_t count) {
  for (int32_t index = first; index < first + count && index < words_; ++index) setWord(index, unusedMarkWord());
}

// Does no range check: first and count must lie within the buffer. Copying each word by its bytes
// restores the order in which they were recorded and lets out have any alignment.
void recordingBuffer::copyWords(int32_t first, int32_t count, uint8_t* out) const {
  for (int32_t index = 0; index < count; ++index) {
    const uint32_t value = word(first + index);
    std::memcpy(out + static_cast<size_t>(index) * 4, &value, 4);
  }
}

soundRecorder::~soundRecorder() { close(); }

bool soundRecorder::open(std::string& error) {
  if (isOpen()) return true;
  if (!source_.open(error)) return false;
  quit_ = false;
  failed_ = false;
  stopping_ = false;
  worker_ = std::thread([this] { run(); });
  return true;
}

void soundRecorder::close() {
  if (!isOpen()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
  }
  // quit_ wakes a worker that waits for a request; stopping_ is an atomic that fill() can test
  // between reads without taking the lock. Both are needed, as the worker may be in either place.
  stopping_ = true;
  wake_.notify_all();
  worker_.join();
  // A request the worker never picked up is dropped here, so that it cannot start after the next
  // open() with a buffer that may be gone.
  request_ = nullptr;
  busy_ = false;
  source_.close();
}

bool soundRecorder::record(recordingBuffer& buffer, int32_t bytes, finishedNotice finished) {
  if (!isOpen() || failed_ || busy_) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    request_ = &buffer;
    // Whole words only, and no more than the buffer holds: 10 bytes asked for become 2 words, and
    // the notice later reports 8 bytes.
    requestWords_ = std::clamp(bytes / 4, 0, buffer.words());
    finished_ = std::move(finished);
    busy_ = true;
  }
  wake_.notify_all();
  return true;
}

void soundRecorder::run() {
  for (;;) {
    recordingBuffer* buffer = nullptr;
    int32_t words = 0;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return quit_ || request_; });
      if (quit_) return;
      buffer = request_;
      words = requestWords_;
      // Cleared on pick-up, otherwise the worker would fill the same buffer again as soon as it
      // finished.
      request_ = nullptr;
    }
    fill(*buffer, words);
  }
}

// Reads into the buffer until it is full, publishing whole words only. A recorded word that
// happens to equal the marker has its first byte's lowest bit changed, so that it can never
// be taken for unwritten (a change of one step in a low-order sample byte).
void soundRecorder::fill(recordingBuffer& buffer, int32_t words) {
  uint8_t burst[1024];
  uint8_t partial[4];
  int32_t partialBytes = 0;
  int32_t nextWord = 0;
  while (nextWord < words) {
    if (stopping_) return;
    // Asks for no more than this recording still lacks, so no byte meant for the next one is read
    // and lost. With 2 words and bursts of 3 bytes, the requests are for 8, then 5, then 2 bytes.
    const int64_t wanted = static_cast<int64_t>(words - nextWord) * 4 - partialBytes;
    const int32_t got = source_.read(burst, static_cast<int32_t>(std::min<int64_t>(sizeof burst, wanted)));
    // A failed recording ends without its notice; words already stored stay, the others keep the
    // marker.
    if (got < 0) {
      failed_ = true;
      busy_ = false;
      return;
    }
    for (int32_t index = 0; index < got; ++index) {
      partial[partialBytes++] = burst[index];
      if (partialBytes < 4) continue;
      uint32_t value;
      std::memcpy(&value, partial, 4);
      // The bytes ">WB<" are stored as "?WB<", 0x3E becoming 0x3F.
      if (value == unusedMarkWord()) {
        partial[0] ^= 1;
        std::memcpy(&value, partial, 4);
      }
      buffer.setWord(nextWord++, value);
      partialBytes = 0;
    }
  }
  finishedNotice finished;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Copied while busy_ is still set, because once it is cleared record() may replace finished_
    // with the next notice.
    finished = finished_;
  }
  busy_ = false;
  if (finished) finished(words * 4);
}

bool memorySoundSource::open(std::string& error) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!openError_.empty()) {
    error = openError_;
    return false;
  }
  open_ = true;
  return true;
}

void memorySoundSource::close() {
  std::lock_guard<std::mutex> hold(lock_);
  open_ = false;
}

void memorySoundSource::setBursts(std::vector<int32_t> sizes) {
  std::lock_guard<std::mutex> hold(lock_);
  // Kept non-empty because read() indexes the list and takes a remainder by its size.
  bursts_ = sizes.empty() ? std::vector<int32_t>{1} : std::move(sizes);
  nextBurst_ = 0;
}

void memorySoundSource::feed(const uint8_t* bytes, int32_t length) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    waiting_.insert(waiting_.end(), bytes, bytes + length);
  }
  arrived_.notify_all();
}

size_t memorySoundSource::waiting() {
  std::lock_guard<std::mutex> hold(lock_);
  return waiting_.size() - readOffset_;
}

int32_t memorySoundSource::read(uint8_t* into, int32_t capacity) {
  std::unique_lock<std::mutex> hold(lock_);
  // Gives up after 10 ms and returns 0 when nothing was fed, so that the recorder gets back to
  // testing stopping_.
  arrived_.wait_for(hold, std::chrono::milliseconds(10), [this] { return waiting_.size() > readOffset_; });
  const size_t available = waiting_.size() - readOffset_;
  if (available == 0 || capacity <= 0) return 0;
  const size_t burst = static_cast<size_t>(std::max(1, bursts_[nextBurst_]));
  nextBurst_ = (nextBurst_ + 1) % bursts_.size();
  // The smallest of the three limits decides. With bursts of 3 and 5 and 4 bytes waiting, the
  // first read returns 3 and the second 1; a burst cut short still counts as used.
  const size_t count = std::min({available, burst, static_cast<size_t>(capacity)});
  std::memcpy(into, waiting_.data() + readOffset_, count);
  readOffset_ += count;
  // Read bytes stay at the front of the vector until everything is consumed, which spares moving
  // the rest on each read.
  if (readOffset_ == waiting_.size()) {
    waiting_.clear();
    readOffset_ = 0;
  }
  return static_cast<int32_t>(count);
}

}  // namespace pendrel
