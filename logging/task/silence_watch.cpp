#include "logging/task/silence_watch.h"

#include <utility>

#include "logging/logfile/log_options.h"

void SilenceWatch::Start(std::chrono::seconds period, Alarm alarm) {
  Stop();
  if (period.count() == 0) return;
  m_period = period;
  m_alarm = std::move(alarm);
  m_lastByte = Clock::now().time_since_epoch().count();
  m_silent = false;
  m_stopping = false;
  m_thread = std::thread(&SilenceWatch::Watch, this);
}

void SilenceWatch::Stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_one();
  m_thread.join();
}

std::optional<SilenceWatch::Clock::duration> SilenceWatch::BytesCame() {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  const Clock::rep last = m_lastByte.exchange(now);
  if (!m_silent.load()) return std::nullopt;
  {
    // The alarm is raised under the lock: its words come before these.
    std::lock_guard lock(m_mutex);
    if (!m_silent) return std::nullopt;
    m_silent = false;
  }
  // The watch sleeps without a deadline while the port is silent: it starts the next period.
  m_changed.notify_one();
  return Clock::duration(now - last);
}

void SilenceWatch::Watch() {
  std::unique_lock lock(m_mutex);
  while (!m_stopping) {
    if (m_silent) {
      m_changed.wait(lock);
      continue;
    }
    const Clock::time_point due = Clock::time_point(Clock::duration(m_lastByte.load())) + m_period;
    if (Clock::now() < due) {
      m_changed.wait_until(lock, due);
      continue;
    }
    // A block the reader was taking meanwhile either sees the flag (and waits for the alarm
    // to be said) or moved the last byte on, and there is no alarm.
    m_silent = true;
    if (Clock::now() < Clock::time_point(Clock::duration(m_lastByte.load())) + m_period) {
      m_silent = false;
      continue;
    }
    m_alarm();
  }
}

std::string SilenceInWords(SilenceWatch::Clock::duration silence) {
  using std::chrono::duration_cast;
  const auto seconds = static_cast<uint32_t>(duration_cast<std::chrono::seconds>(silence).count());
  if (seconds < 120) return DurationInWords(seconds);
  if (seconds < 2 * 3600) return DurationInWords(seconds / 60 * 60);
  return DurationInWords(seconds / 3600 * 3600);
}
