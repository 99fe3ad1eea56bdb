#include "logging/task/read_pace.h"

#include <algorithm>

namespace {

constexpr double kLineBufferBytes = 4096;
constexpr std::chrono::milliseconds kLongest{45};
// How late a read may come after its gather time, at most.
constexpr std::chrono::milliseconds kWakeSlack{10};

// The most bytes a second the line can bring: each in the shortest frame it may have, a start
// bit, the data bits, a parity bit where there is one, and one stop bit (more stop bits only
// make a byte slower).
double MostBytesPerSecond(const serial::DeviceLine& line) {
  const double bitsPerByte = 1.0 + line.byteSize + (line.parity != 0 ? 1 : 0) + 1.0;
  return line.baudRate / bitsPerByte;
}

}  // namespace

std::chrono::milliseconds GatherLimit(const serial::DeviceLine& line) {
  if (line.baudRate == 0) return kLongest;
  const double fillMs = kLineBufferBytes * 1000.0 / MostBytesPerSecond(line);
  // Rounded down: the poll that pauses counts whole milliseconds.
  const auto quarter = std::chrono::milliseconds(static_cast<long long>(fillMs / 4));
  return std::min(quarter, kLongest);
}

bool FasterThanLine(const serial::DeviceLine& line, uint32_t count, uint32_t block,
                    std::chrono::steady_clock::duration since) {
  if (line.baudRate == 0 || count < block / 2) return false;
  // The bytes of one read came after the read before, and within the port's gather time and
  // a little more: the shared loop wakes with the first of them. Twice the line's rate: the
  // driver hands bytes on in pieces, a little late or early.
  const auto window = std::min<std::chrono::steady_clock::duration>(
      since, GatherLimit(line) + kWakeSlack);
  return count > 2.0 * MostBytesPerSecond(line) * std::chrono::duration<double>(window).count();
}
