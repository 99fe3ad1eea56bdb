#include "serial/counter_look.h"

namespace serial {

bool CounterLook::Due(bool bytesArrived, Clock::time_point now) {
  if (!bytesArrived && !m_putOff) return false;
  if (m_last && now - *m_last < kInterval) {
    m_putOff = true;
    return false;
  }
  m_last = now;
  m_putOff = false;
  return true;
}

int CounterLook::WaitMs(Clock::time_point now) const {
  if (!m_putOff) return -1;
  const auto left = *m_last + kInterval - now;
  if (left <= Clock::duration::zero()) return 0;
  // Rounded up, so the wait never ends just before the look is due.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace serial
