#pragma once
// Sound out: the speakers, playing unsigned 8-bit mono 8000 Hz samples. play() hands over a
// buffer that the caller keeps untouched until `done` has run; `done` runs on the backend's
// own thread once the samples are played (or handed to the sound server), so it must do no
// more than mark the buffer free (an atomic).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pendrel {

class soundSink {
 public:
  using playedNotice = std::function<void()>;
  virtual ~soundSink() = default;
  // Opens the default output; false with the reason in error.
  virtual bool open(std::string& error) = 0;
  virtual void close() = 0;
  // Queues length samples; false (done never runs) when the output is closed.
  virtual bool play(const uint8_t* samples, int32_t length, playedNotice done) = 0;
};

// A player thread over a blocking write, shared by the real backends: queued buffers are
// written in order, and each one's notice runs after its write returned.
class queuedSoundSink : public soundSink {
 public:
  ~queuedSoundSink() override;
  bool open(std::string& error) override;
  void close() override;
  bool play(const uint8_t* samples, int32_t length, playedNotice done) override;

 protected:
  // The device side, called on the player thread only (openDevice/closeDevice on the
  // caller's thread while the player is not running).
  virtual bool openDevice(std::string& error) = 0;
  virtual bool writeDevice(const uint8_t* samples, int32_t length) = 0;
  virtual void closeDevice() = 0;
  // Stops the player; a derived destructor calls it before its device goes away.
  void stopPlayer();

 private:
  struct queued {
    const uint8_t* samples;
    int32_t length;
    playedNotice done;
  };
  void run();

  std::thread player_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<queued> queue_;
  bool quit_ = false;
};

// Speakers that keep what they were given: tests read back the samples played. With
// holdNotices, notices wait until finishPlaying() (to fill every play buffer).
class memorySoundSink final : public soundSink {
 public:
  bool open(std::string& error) override;
  void close() override;
  bool play(const uint8_t* samples, int32_t length, playedNotice done) override;

  void failOpen(std::string reason) { openError_ = std::move(reason); }
  void holdNotices(bool hold) { hold_ = hold; }
  void finishPlaying();
  std::vector<uint8_t> played() const;
  void forgetPlayed();
  int32_t buffersPlayed() const;

 private:
  mutable std::mutex lock_;
  std::vector<uint8_t> played_;
  std::vector<playedNotice> held_;
  int32_t buffers_ = 0;
  std::string openError_;
  bool hold_ = false;
  bool open_ = false;
};

}  // namespace pendrel
