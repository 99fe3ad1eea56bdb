#include "logging/task/read_pace.h"

#include <algorithm>

namespace {

constexpr double kLineBufferBytes = 4096;
constexpr std::chrono::milliseconds kLongest{50};

}  // namespace

std::chrono::milliseconds GatherLimit(const serial::DeviceLine& line) {
  if (line.baudRate == 0) return kLongest;
  // The shortest frame the line may have: a start bit, the data bits, a parity bit where
  // there is one, and one stop bit (more stop bits only make a byte slower).
  const double bitsPerByte = 1.0 + line.byteSize + (line.parity != 0 ? 1 : 0) + 1.0;
  const double fillMs = kLineBufferBytes * bitsPerByte * 1000.0 / line.baudRate;
  // Rounded down: the poll that pauses counts whole milliseconds.
  const auto quarter = std::chrono::milliseconds(static_cast<long long>(fillMs / 4));
  return std::min(quarter, kLongest);
}
