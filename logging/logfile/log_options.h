#pragma once
// What a port's log keeps besides its bytes: a time index beside it, when it is cut into
// pieces, and how long the port may stay quiet. Each option is one entry of kLogOptions, which the settings store, the logger's
// command line and the window's options dialog all go by.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct LogOptions {
  uint32_t timestamps = 0;   // 1: "<log>.times" gets the time of every run of bytes
  uint32_t rotateSize = 0;   // bytes a file may reach before a new one starts; 0: no limit
  uint32_t rotateDaily = 0;  // 1: the first bytes of a new local day start a new file
  uint32_t rotateKeep = 0;   // rotated files kept, the newest; 0: all
  uint32_t silence = 0;      // seconds without a byte before the status says so; 0: never
  uint32_t reopenOnSilence = 0;  // 1: the device is closed and opened again at that alarm

  bool operator==(const LogOptions&) const = default;
};

struct LogOption {
  enum class Kind { kOnOff, kCount, kDuration };
  std::string_view storedName;   // the value's name in the settings store
  std::string_view commandLine;  // the logger's option
  std::string_view label;        // the window's options dialog
  Kind kind;
  uint32_t LogOptions::*field;
};

inline constexpr LogOption kLogOptions[] = {
    {"timestamps", "--timestamps", "Write the time of the bytes beside the log (.times)",
     LogOption::Kind::kOnOff, &LogOptions::timestamps},
    {"rotatesize", "--rotate-size", "Start a new file at this size (bytes, 0: never)",
     LogOption::Kind::kCount, &LogOptions::rotateSize},
    {"rotatedaily", "--rotate-daily", "Start a new file with each new day (local time)",
     LogOption::Kind::kOnOff, &LogOptions::rotateDaily},
    {"rotatekeep", "--rotate-keep", "Keep this many earlier files (0: all)",
     LogOption::Kind::kCount, &LogOptions::rotateKeep},
    {"silence", "--silence", "Warn after this long without data (90s, 10m, 2h; off)",
     LogOption::Kind::kDuration, &LogOptions::silence},
    {"reopen", "--reopen-on-silence", "Close and open the port again at that warning",
     LogOption::Kind::kOnOff, &LogOptions::reopenOnSilence},
};

// "on"/"off"/"1"/"0" for an on-off option; a whole number, with an optional K, M or G
// (1024-fold) for a count; seconds for a duration, written with s, m or h ("90s", "10m",
// "2h"), or "off"/"0"; nothing when the text is none of these or does not fit 32 bits.
std::optional<uint32_t> ParseLogOption(const LogOption& option, std::string_view text);

// A duration option's value as ParseLogOption takes it: "off", or the largest whole unit.
std::string DurationOptionText(uint32_t seconds);
// Seconds in words, in the largest unit that keeps them whole: "90 seconds", "10 minutes",
// "1 hour".
std::string DurationInWords(uint32_t seconds);
