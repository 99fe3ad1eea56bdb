/*
 * Sends states to systemd through sd_notify and reads its watchdog interval, giving zero when
 * sd_watchdog_enabled reports none or fails.
 */
#include "service/service_manager.h"

#include <systemd/sd-daemon.h>

#include <cstdint>

namespace service {

void TellServiceManager(const std::string& state) { sd_notify(0, state.c_str()); }

std::chrono::microseconds WatchdogInterval() {
  uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) <= 0) return std::chrono::microseconds{0};
  return std::chrono::microseconds(usec);
}

}  // namespace service
