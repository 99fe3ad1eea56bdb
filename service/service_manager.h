#pragma once
// What the run tells systemd, through libsystemd, and the watchdog systemd asks of it. Both are
// nothing outside systemd: no NOTIFY_SOCKET, no WATCHDOG_USEC.

#include <chrono>
#include <string>

namespace service {

// Sends one state ("READY=1", "WATCHDOG=1", "STATUS=...") to the service manager.
void TellServiceManager(const std::string& state);

// The interval WATCHDOG_USEC gives this process; 0 when there is no watchdog to keep.
std::chrono::microseconds WatchdogInterval();

}  // namespace service
