#pragma once
// Hands log data to the disk about once a second while it flows, so a power cut
// loses at most about a second of it. The flushes run on one thread for the whole program, so
// a slow disk never holds up a port's reader; that thread sleeps while none is due. Files due
// within a moment of each other are flushed in one wake-up, where those on one file system share
// one flush, and a new request wakes the thread only when it is due before the thread would
// wake anyway.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class FlushBatch;

// What the flusher flushes: a log file, or a stand-in in tests.
class Flushable {
 public:
  // Adds what is to go to the disk now to `batch`, which runs once every file due is in it.
  virtual void FlushToDisk(FlushBatch& batch) = 0;

 protected:
  ~Flushable() = default;
};

class DiskFlusher {
 public:
  using Clock = std::chrono::steady_clock;

  static DiskFlusher& Shared();

  DiskFlusher();
  ~DiskFlusher();
  DiskFlusher(const DiskFlusher&) = delete;
  DiskFlusher& operator=(const DiskFlusher&) = delete;

  // `file` has data not yet on the disk: flush it at `due` (an earlier request stands).
  void Due(Flushable& file, Clock::time_point due);
  // No flush of `file` is pending or running once this returns.
  void Cancel(Flushable& file);

 private:
  void Run();
  // Under m_mutex: takes the files due by `until` off the list.
  std::vector<Flushable*> TakeDue(Clock::time_point until);

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<Flushable*, Clock::time_point> m_due;
  std::vector<Flushable*> m_flushing;
  // When the flusher wakes by itself: an entry due later needs no wake-up.
  Clock::time_point m_wakeAt = Clock::time_point::max();
  Clock::time_point m_togetherUntil{};  // files due until then are flushed with the one due
  bool m_stopping = false;
  std::thread m_thread;
};
