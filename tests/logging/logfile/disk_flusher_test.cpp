#include "logging/logfile/disk_flusher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "logging/logfile/flush_batch.h"

namespace {

using namespace std::chrono_literals;
using Clock = DiskFlusher::Clock;

// How many files the flusher has handed a batch so far, in this test.
std::atomic<size_t> g_handedOver{0};

// Counts its flushes; a slow one takes a while, as a busy disk does.
class CountingFile final : public Flushable {
 public:
  CountingFile() { g_handedOver = 0; }
  // The flush is done when its batch runs, after every file due was handed the batch. No
  // descriptor: the entry only tells when that is.
  void FlushToDisk(FlushBatch& batch) override {
    m_started = true;
    ++g_handedOver;
    std::this_thread::sleep_for(m_takes);
    batch.Add(-1, std::nullopt, [this](int /*error*/) {
      std::lock_guard lock(m_mutex);
      m_handedOverAtRun = g_handedOver.load();
      m_times.push_back(Clock::now());
      m_flushed.notify_all();
    });
  }
  bool AwaitFlushes(size_t count, std::chrono::milliseconds limit = 2s) {
    std::unique_lock lock(m_mutex);
    return m_flushed.wait_for(lock, limit, [&] { return m_times.size() >= count; });
  }
  size_t Flushes() {
    std::lock_guard lock(m_mutex);
    return m_times.size();
  }
  Clock::time_point FirstFlush() {
    std::lock_guard lock(m_mutex);
    return m_times.front();
  }

  std::chrono::milliseconds m_takes{0};
  std::atomic<bool> m_started{false};
  std::atomic<size_t> m_handedOverAtRun{0};

 private:
  std::mutex m_mutex;
  std::condition_variable m_flushed;
  std::vector<Clock::time_point> m_times;
};

TEST(DiskFlusherTest, FlushesEachFileOnceAtItsTimeWhateverIsAskedMeanwhile) {
  DiskFlusher flusher;
  CountingFile soon, later;
  const auto start = Clock::now();
  flusher.Due(later, start + 600ms);
  flusher.Due(soon, start + 50ms);
  flusher.Due(soon, start + 10ms);  // the earlier request stands
  ASSERT_TRUE(soon.AwaitFlushes(1));
  ASSERT_TRUE(later.AwaitFlushes(1));
  EXPECT_GE(soon.FirstFlush() - start, 50ms);
  EXPECT_GE(later.FirstFlush() - start, 600ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(soon.Flushes(), 1u);
  EXPECT_EQ(later.Flushes(), 1u);
}

// One wake-up of the flusher serves the files due close together: they share its batch.
TEST(DiskFlusherTest, AFileDueSoonAfterAnotherGoesAlongWithIt) {
  DiskFlusher flusher;
  CountingFile first, second;
  const auto start = Clock::now();
  // The later one first, so that it is on the list whenever the flusher takes the other.
  flusher.Due(second, start + 240ms);
  flusher.Due(first, start);
  ASSERT_TRUE(first.AwaitFlushes(1));
  ASSERT_TRUE(second.AwaitFlushes(1));
  EXPECT_EQ(first.m_handedOverAtRun, 2u) << "it waited for a wake-up of its own";
}

TEST(DiskFlusherTest, ACancelledFlushNeverRuns) {
  DiskFlusher flusher;
  CountingFile file;
  flusher.Due(file, Clock::now() + 100ms);
  flusher.Cancel(file);
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(file.Flushes(), 0u);
}

// A file may go once Cancel returns, so Cancel waits for a flush that is under way.
TEST(DiskFlusherTest, CancelWaitsForAFlushUnderWay) {
  DiskFlusher flusher;
  CountingFile file;
  file.m_takes = 200ms;
  flusher.Due(file, Clock::now());
  while (!file.m_started) std::this_thread::sleep_for(1ms);
  flusher.Cancel(file);
  EXPECT_EQ(file.Flushes(), 1u);
}

}  // namespace
