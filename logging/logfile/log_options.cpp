/*
 * Turns an option's text into its 32-bit value and back. Counts take a 1024-fold K, M or G, and
 * durations take s, m or h. A value that does not fit 32 bits is refused. Durations are written
 * back in the largest unit that divides them, so a stored value reads the way it would be typed.
 */
#include "logging/logfile/log_options.h"

#include <charconv>

namespace {

struct Unit {
  char suffix;
  uint64_t size;
};
constexpr Unit kCountUnits[] = {{'K', 1ull << 10}, {'M', 1ull << 20}, {'G', 1ull << 30}};
constexpr Unit kDurationUnits[] = {{'s', 1}, {'m', 60}, {'h', 3600}};

// The unit of the text's last character, taken off the text; 1 when it has none.
template <size_t N>
uint64_t TakeUnit(std::string_view& text, const Unit (&units)[N]) {
  for (const Unit& unit : units) {
    // Only the last character is checked, and case matters: "10k" keeps its k and then fails to
    // parse.
    if (text.empty() || text.back() != unit.suffix) continue;
    text.remove_suffix(1);
    return unit.size;
  }
  return 1;
}

struct Word {
  uint32_t seconds;
  const char* name;
  char suffix;
};
constexpr Word kDurationWords[] = {{3600, "hour", 'h'}, {60, "minute", 'm'}, {1, "second", 's'}};

const Word& LargestWholeUnit(uint32_t seconds) {
  for (const Word& word : kDurationWords)
    if (seconds % word.seconds == 0) return word;
  return kDurationWords[2];
}

}  // namespace

std::optional<uint32_t> ParseLogOption(const LogOption& option, std::string_view text) {
  if (option.kind == LogOption::Kind::kOnOff) {
    if (text == "on" || text == "1") return 1;
    if (text == "off" || text == "0") return 0;
    return std::nullopt;
  }
  if (option.kind == LogOption::Kind::kDuration && text == "off") return 0;
  const uint64_t unit = option.kind == LogOption::Kind::kDuration
                            ? TakeUnit(text, kDurationUnits)
                            : TakeUnit(text, kCountUnits);
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // An empty number ("M" alone), a sign, or text left after the digits is refused.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The bound is checked before multiplying. For "5G", 5 is above UINT32_MAX / 2^30 = 3, so it is
  // refused, while "3G" gives 3221225472.
  if (number > UINT32_MAX / unit) return std::nullopt;
  return static_cast<uint32_t>(number * unit);
}

std::string DurationOptionText(uint32_t seconds) {
  if (seconds == 0) return "off";
  const Word& unit = LargestWholeUnit(seconds);
  return std::to_string(seconds / unit.seconds) + unit.suffix;
}

std::string DurationInWords(uint32_t seconds) {
  const Word& unit = LargestWholeUnit(seconds);
  const uint32_t count = seconds / unit.seconds;
  return std::to_string(count) + " " + unit.name + (count == 1 ? "" : "s");
}
