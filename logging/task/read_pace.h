#pragma once
// How long a logging task without its time index lets bytes gather in the kernel between
// reads: each read then takes many arrivals at once, for fewer wake-ups per byte. Never
// longer than a quarter of the time the line discipline's 4096-byte buffer takes to fill at
// the line's rate, so it never overflows, nor than 50 ms, so a `tail -f` of the log and the
// data view still look live.

#include <chrono>

#include "serial/line_settings.h"

// Zero where the line is so fast that any pause would be too long.
std::chrono::milliseconds GatherLimit(const serial::DeviceLine& line);
