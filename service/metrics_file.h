#pragma once
// The logger's ports as Prometheus text, for node_exporter's textfile collector: one sample of
// each port's state and counters, and the file that holds them, replaced whole so a reader
// never sees half of it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "serial/line_counts.h"

namespace service {

// What a port is doing, as the state series labels it.
enum class PortState { kLogging, kWaiting, kSilent, kError, kStopped };

struct PortSample {
  std::string port;
  std::string identity{};  // the adapter's ("usb 0403:6001 serial A50285BI if00"); empty where unknown
  PortState state = PortState::kStopped;
  uint64_t receivedBytes = 0;
  uint64_t writtenBytes = 0;
  int64_t lastByteTime = 0;  // Unix seconds; 0: no byte yet
  serial::LineErrorCounts lineErrors{};
  uint64_t reconnects = 0;
  uint64_t fileErrors = 0;
  uint64_t silenceAlarms = 0;
};

std::string_view StateName(PortState state);

// Every series with its HELP and TYPE, each port's sample labelled with its name.
std::string MetricsText(const std::vector<PortSample>& ports, int64_t startTime);

// Writes `text` to a temporary file beside `path`, then renames it over `path`. An empty
// string, or why it failed.
std::string ReplaceFile(const std::filesystem::path& path, const std::string& text);

}  // namespace service
