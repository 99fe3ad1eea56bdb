#pragma once
// When the reader looks at the driver's counters of line events (TIOCGICOUNT): when bytes
// arrive, since breaks and line errors come with data, but no more often than events can be
// told apart by the counters anyway. A look put off is taken once its time has come, so an
// error among the last bytes of a burst is still seen.

#include <chrono>
#include <optional>

namespace serial {

class CounterLook {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{50};

  // Whether to look now, after a wait that ended with bytes arrived or without.
  bool Due(bool bytesArrived, Clock::time_point now = Clock::now());
  // How long the next wait may block: -1 (no limit) unless a look was put off.
  int WaitMs(Clock::time_point now = Clock::now()) const;

 private:
  std::optional<Clock::time_point> m_last;
  bool m_putOff = false;
};

}  // namespace serial
