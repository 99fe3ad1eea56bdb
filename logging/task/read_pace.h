#pragma once
// How long a logging task without its time index lets bytes gather in the kernel between
// reads: each read then takes many arrivals at once, for fewer wake-ups per byte. Never
// longer than a quarter of the time the line discipline's 4096-byte buffer takes to fill at
// the line's rate, so it never overflows, nor than 45 ms, so that bytes reach the log within
// 50 ms and a `tail -f` of it and the data view still look live.

#include <chrono>

#include "serial/line_settings.h"

// Zero where the line is so fast that any pause would be too long.
std::chrono::milliseconds GatherLimit(const serial::DeviceLine& line);

// Whether `count` bytes read `since` the read before came faster than the line can bring them
// (a pseudo-terminal, an adapter that ignores the rate): gathering would then keep the
// kernel's buffer full and the sender waiting. A burst at the line's rate is not; nor is a read
// of less than half the `block` a read may take.
bool FasterThanLine(const serial::DeviceLine& line, uint32_t count, uint32_t block,
                    std::chrono::steady_clock::duration since);
