#include "logging/logfile/disk_flusher.h"

#include <pthread.h>

#include <algorithm>

#include "logging/logfile/flush_batch.h"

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
  m_changed.wait(lock, [&] {
    return std::find(m_flushing.begin(), m_flushing.end(), &file) == m_flushing.end();
  });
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
    // The files due soon after go along, also those asked for while this batch runs.
    if (due <= now) m_togetherUntil = now + kTogether;
    // Awake: a file that becomes due meanwhile is found when the loop comes round again.
    m_wakeAt = Clock::time_point::min();
    m_flushing = TakeDue(m_togetherUntil);
    // Outside the lock: the files' writers may ask for their next flushes meanwhile.
    lock.unlock();
    FlushBatch batch;
    for (Flushable* file : m_flushing) file->FlushToDisk(batch);
    batch.Run();
    lock.lock();
    m_flushing.clear();
    m_changed.notify_all();
  }
}

std::vector<Flushable*> DiskFlusher::TakeDue(Clock::time_point until) {
  std::vector<Flushable*> due;
  for (auto entry = m_due.begin(); entry != m_due.end();) {
    if (entry->second <= until) {
      due.push_back(entry->first);
      entry = m_due.erase(entry);
    } else {
      ++entry;
    }
  }
  return due;
}
