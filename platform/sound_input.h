#pragma once
// Sound in: a source of recorded bytes (the microphone) and the recorder that fills the
// program's recording buffer from it on a worker thread that owns the device.
//
// The hand-over between the worker and the main thread: the recording buffer is an array of
// atomic 4-byte words, and every word the recorder has not written yet holds the marker
// ">WB<". The source's bytes arrive in bursts of any size; the worker gathers them into whole
// words and stores a word (with release order) only once all four of its bytes are there, in
// increasing order. The main thread loads words with acquire order, so a word that no longer
// holds the marker is complete, and so is every word before it in the same recording. The
// main thread writes the marker back only into words the worker has already passed in the
// current recording, so the two never write one word at once. The completion notice stores
// the byte count and raises a flag (both atomics) and does nothing else.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pendrel {

// A recording format: 1-byte samples are unsigned (128 is silence), 2-byte samples signed
// little-endian; channels are interleaved.
struct soundFormat {
  int32_t sampleRate = 8000;
  int32_t channels = 1;
  int32_t sampleBytes = 1;
  int32_t frameBytes() const { return channels * sampleBytes; }
  // Bytes of ms milliseconds, whole frames.
  int32_t bytesFor(int32_t ms) const {
    return static_cast<int32_t>(static_cast<int64_t>(sampleRate) * ms / 1000) * frameBytes();
  }
};

// What the program sends and plays: unsigned 8-bit mono at 8000 Hz.
inline constexpr soundFormat sessionSoundFormat{8000, 1, 1};

// The four bytes ">WB<" as one word in memory order.
uint32_t unusedMarkWord();

class recordingBuffer {
 public:
  // Holds bytes rounded down to whole words; every word starts as the marker.
  explicit recordingBuffer(int32_t bytes);
  int32_t words() const { return words_; }
  int32_t bytes() const { return words_ * 4; }
  uint32_t word(int32_t index) const { return data_[index].load(std::memory_order_acquire); }
  void setWord(int32_t index, uint32_t value) { data_[index].store(value, std::memory_order_release); }
  bool unused(int32_t index) const { return word(index) == unusedMarkWord(); }
  // Writes the marker into count words from first.
  void mark(int32_t first, int32_t count);
  void markAll() { mark(0, words_); }
  // Copies count words from first into out (count * 4 bytes).
  void copyWords(int32_t first, int32_t count, uint8_t* out) const;

 private:
  int32_t words_;
  std::unique_ptr<std::atomic<uint32_t>[]> data_;
};

class soundSource {
 public:
  virtual ~soundSource() = default;
  // Opens the default input; false with the reason in error.
  virtual bool open(std::string& error) = 0;
  virtual soundFormat format() const = 0;
  // Waits a short while (at most about 50 ms) for recorded bytes; returns how many it put
  // into `into` (at most capacity, possibly 0), or -1 when the device failed.
  virtual int32_t read(uint8_t* into, int32_t capacity) = 0;
  virtual void close() = 0;
};

// The recorder: a worker thread that owns the source while it is open and fills a buffer
// from word 0 for each recording asked of it.
class soundRecorder {
 public:
  using finishedNotice = std::function<void(int32_t bytes)>;

  explicit soundRecorder(soundSource& source) : source_(source) {}
  ~soundRecorder();
  soundRecorder(const soundRecorder&) = delete;
  soundRecorder& operator=(const soundRecorder&) = delete;

  // Opens the source and starts the worker; false with the reason in error.
  bool open(std::string& error);
  // Stops the worker (a recording under way ends unfinished) and closes the source.
  void close();
  bool isOpen() const { return worker_.joinable(); }
  soundFormat format() const { return source_.format(); }
  // Starts one recording of `bytes` (at most the buffer's) into buffer from word 0; the
  // buffer must live until it finished or the recorder closed. finished runs on the worker
  // once the bytes are there. False while a recording is under way or the recorder is closed.
  bool record(recordingBuffer& buffer, int32_t bytes, finishedNotice finished);
  // The device failed; the recorder then records nothing more.
  bool failed() const { return failed_.load(); }

 private:
  void run();
  void fill(recordingBuffer& buffer, int32_t words);

  soundSource& source_;
  std::thread worker_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool quit_ = false;
  recordingBuffer* request_ = nullptr;
  int32_t requestWords_ = 0;
  finishedNotice finished_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> stopping_{false};
};

// A source fed by hand: bytes handed to it come out of read() in bursts of the given sizes,
// taken in turn (tests use odd sizes so words are completed across reads).
class memorySoundSource final : public soundSource {
 public:
  explicit memorySoundSource(soundFormat format = sessionSoundFormat) : format_(format) {}
  bool open(std::string& error) override;
  soundFormat format() const override { return format_; }
  int32_t read(uint8_t* into, int32_t capacity) override;
  void close() override;

  void setBursts(std::vector<int32_t> sizes);
  void feed(const uint8_t* bytes, int32_t length);
  void failOpen(std::string reason) { openError_ = std::move(reason); }
  // Bytes handed in and not read yet.
  size_t waiting();

 private:
  soundFormat format_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<uint8_t> waiting_;
  size_t readOffset_ = 0;
  std::vector<int32_t> bursts_{1};
  size_t nextBurst_ = 0;
  std::string openError_;
  bool open_ = false;
};

}  // namespace pendrel
