#include "logging/logfile/disk_flusher.h"

#include <pthread.h>

#include <algorithm>

namespace {

// Files due this close together are flushed in one wake-up of the flusher: early is no harm.
constexpr std::chrono::milliseconds kTogether{250};

}  // namespace

DiskFlusher& DiskFlusher::Shared() {
  static DiskFlusher flusher;
  return flusher;
}

DiskFlusher::DiskFlusher() : m_thread(&DiskFlusher::Run, this) {}

DiskFlusher::~DiskFlusher() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void DiskFlusher::Due(Flushable& file, Clock::time_point due) {
  {
    std::lock_guard lock(m_mutex);
    const auto [entry, added] = m_due.try_emplace(&file, due);
    // A flusher that wakes before then finds the new entry anyway.
    if (!added || due >= m_wakeAt) return;
  }
  m_changed.notify_all();
}

void DiskFlusher::Cancel(Flushable& file) {
  std::unique_lock lock(m_mutex);
  m_due.erase(&file);
  m_changed.wait(lock, [&] { return m_flushing != &file; });
}

void DiskFlusher::Run() {
  // Named for `top -H` and the benchmark, which count it apart from the ports' threads.
  pthread_setname_np(pthread_self(), "corvessa-flush");
  std::unique_lock lock(m_mutex);
  while (!m_stopping) {
    if (m_due.empty()) {
      m_wakeAt = Clock::time_point::max();
      m_changed.wait(lock);
      continue;
    }
    const auto next = std::min_element(m_due.begin(), m_due.end(), [](const auto& a, const auto& b) {
      return a.second < b.second;
    });
    const Clock::time_point now = Clock::now();
    // A copy: the entry may go while the lock is let go for the wait.
    const Clock::time_point due = next->second;
    if (due > now && due > m_togetherUntil) {
      m_wakeAt = due;
      m_changed.wait_until(lock, due);
      continue;
    }
    if (due <= now) m_togetherUntil = now + kTogether;  // the files due soon after go along
    // Awake: a file that becomes due meanwhile is found when the loop comes round again.
    m_wakeAt = Clock::time_point::min();
    Flushable* file = next->first;
    m_due.erase(next);
    // Outside the lock: the file's writer may ask for the next flush meanwhile.
    m_flushing = file;
    lock.unlock();
    file->FlushToDisk();
    lock.lock();
    m_flushing = nullptr;
    m_changed.notify_all();
  }
}
