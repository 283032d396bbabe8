/*
 * Plays queued buffers on a thread of their own, and offers a second sink that collects samples in
 * memory instead. In the queued sink, play() appends an entry under the lock and wakes run(),
 * which takes entries from the front, writes them to the device and then runs their notices. The
 * memory sink copies the samples at once and runs the notice on the calling thread, or keeps it
 * until finishPlaying(). Both run notices with the lock released, so a notice may queue the next
 * buffer.
 */
#include "platform/sound_output.h"

namespace pendrel {

// Finds the player already stopped when the derived destructor has called stopPlayer(), as it
// must: closeDevice() is no longer available once the derived part is gone.
queuedSoundSink::~queuedSoundSink() { stopPlayer(); }

bool queuedSoundSink::open(std::string& error) {
  if (player_.joinable()) return true;
  if (!openDevice(error)) return false;
  // Still true after an earlier stop; left so, the new thread would return at once. No lock is
  // needed because no player is running yet.
  quit_ = false;
  player_ = std::thread([this] { run(); });
  return true;
}

void queuedSoundSink::stopPlayer() {
  if (!player_.joinable()) return;
  {
    // Set under the lock so that the player cannot miss it between testing its condition and going
    // to sleep.
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  // A buffer being written is finished and its notice run before this returns. After it no other
  // thread uses the queue or the device, so both can be cleared without the lock. A notice must
  // not close the sink, since the player would then join itself.
  player_.join();
  // What was still queued is not played; its buffers are free again all the same.
  for (queued& entry : queue_)
    if (entry.done) entry.done();
  queue_.clear();
  closeDevice();
}

void queuedSoundSink::close() { stopPlayer(); }

bool queuedSoundSink::play(const uint8_t* samples, int32_t length, playedNotice done) {
  if (!player_.joinable()) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back({samples, length, std::move(done)});
  }
  wake_.notify_all();
  return true;
}

void queuedSoundSink::run() {
  for (;;) {
    queued entry;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return quit_ || !queue_.empty(); });
      // Quitting wins over a queue that still has entries; stopPlayer() deals with those.
      if (quit_) return;
      entry = std::move(queue_.front());
      queue_.pop_front();
    }
    // Written without the lock, so play() can go on queueing during a blocking write. The notice
    // runs even if the write fails, so the caller gets its buffer back.
    writeDevice(entry.samples, entry.length);
    if (entry.done) entry.done();
  }
}

bool memorySoundSink::open(std::string& error) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!openError_.empty()) {
    error = openError_;
    return false;
  }
  open_ = true;
  return true;
}

void memorySoundSink::close() {
  // Held notices run before the sink closes, so no caller is left waiting for a buffer.
  finishPlaying();
  std::lock_guard<std::mutex> hold(lock_);
  open_ = false;
}

bool memorySoundSink::play(const uint8_t* samples, int32_t length, playedNotice done) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!open_) return false;
    played_.insert(played_.end(), samples, samples + length);
    ++buffers_;
    if (hold_) {
      held_.push_back(std::move(done));
      return true;
    }
  }
  if (done) done();
  return true;
}

void memorySoundSink::finishPlaying() {
  std::vector<playedNotice> notices;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Taking the list out under the lock runs each notice once, and buffers played meanwhile go
    // into a fresh list.
    notices.swap(held_);
  }
  for (auto& notice : notices)
    if (notice) notice();
}

std::vector<uint8_t> memorySoundSink::played() const {
  std::lock_guard<std::mutex> hold(lock_);
  return played_;
}

void memorySoundSink::forgetPlayed() {
  std::lock_guard<std::mutex> hold(lock_);
  played_.clear();
}

int32_t memorySoundSink::buffersPlayed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return buffers_;
}

}  // namespace pendrel
