#pragma once
// The silence alarm of a logging run: one thread that sleeps until the port has been quiet for
// the run's silence option, and is not there at all when the option is off. The reader tells
// it of each block by one clock read and one atomic store; the thread wakes at most once per
// alarm period while bytes come, and not at all once it has raised the alarm, until bytes come
// again.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class SilenceWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // Called on the watch's thread when the port has had no byte for the period.
  using Alarm = std::function<void()>;

  SilenceWatch() = default;
  ~SilenceWatch() { Stop(); }
  SilenceWatch(const SilenceWatch&) = delete;
  SilenceWatch& operator=(const SilenceWatch&) = delete;

  // Owner's thread: watches from now; a zero period watches nothing.
  void Start(std::chrono::seconds period, Alarm alarm);
  // Owner's thread: ends the watch; waits for an alarm under way.
  void Stop();
  // Reader thread, for each block that brought bytes: how long the port had been silent when
  // an alarm was raised for it, nothing otherwise.
  std::optional<Clock::duration> BytesCame();
  // Whether an alarm was raised and no byte came since; any thread.
  bool Silent() const { return m_silent.load(); }

 private:
  void Watch();

  std::chrono::seconds m_period{0};
  Alarm m_alarm;
  std::atomic<Clock::rep> m_lastByte{0};  // Clock ticks
  std::atomic<bool> m_silent{false};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stopping = false;  // under m_mutex
  std::thread m_thread;
};

// How long a silence lasted, in words: seconds under two minutes, minutes under two hours,
// hours beyond.
std::string SilenceInWords(SilenceWatch::Clock::duration silence);
