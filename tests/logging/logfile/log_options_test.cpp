/*
 * Tests how log option text is parsed against the table of known options, how a duration is
 * written back as option text and as words, and how a silence is worded. OptionNamed finds an
 * option in kLogOptions by its command-line name. The parameterised cases pair an input text with
 * either the expected number or a refusal.
 */
#include "logging/logfile/log_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "logging/task/silence_watch.h"

namespace {

// Throws on an unknown name, so a case naming no option in the table fails instead of being
// checked against another one.
const LogOption& OptionNamed(std::string_view commandLine) {
  for (const LogOption& option : kLogOptions)
    if (option.commandLine == commandLine) return option;
  throw std::invalid_argument(std::string(commandLine));
}

struct ParseCase {
  const char* option;
  const char* text;
  std::optional<uint32_t> value;
};

class ParseLogOptionTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseLogOptionTest, TakesTheTextOrRefusesIt) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(ParseLogOption(OptionNamed(c.option), c.text), c.value);
}

// Durations take lower-case s, m or h, a bare number as seconds, and off as zero. 1193047h would
// be 1193047 × 3600 = 4294969200 seconds, just past the largest uint32_t, and is refused. Sizes
// take upper-case M as a power-of-two megabyte, so 10M is 10 << 20. On/off options refuse a
// duration.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ParseLogOptionTest,
    testing::Values(ParseCase{"--silence", "90s", 90}, ParseCase{"--silence", "10m", 600},
                    ParseCase{"--silence", "2h", 7200}, ParseCase{"--silence", "off", 0},
                    ParseCase{"--silence", "0", 0}, ParseCase{"--silence", "45", 45},
                    ParseCase{"--silence", "10M", std::nullopt},
                    ParseCase{"--silence", "m", std::nullopt},
                    ParseCase{"--silence", "1193047h", std::nullopt},
                    ParseCase{"--reopen-on-silence", "on", 1},
                    ParseCase{"--reopen-on-silence", "off", 0},
                    ParseCase{"--reopen-on-silence", "10m", std::nullopt},
                    ParseCase{"--rotate-size", "10M", 10u << 20},
                    ParseCase{"--rotate-size", "10m", std::nullopt},
                    ParseCase{"--rotate-size", "off", std::nullopt}));

struct WordsCase {
  uint32_t seconds;
  const char* option;
  const char* words;
};

class DurationWordsTest : public testing::TestWithParam<WordsCase> {};

// Round trip: the text written for a duration must parse back to the same seconds. The largest
// unit that divides evenly is used, so 5400 gives 90m and 90 gives 90s.
TEST_P(DurationWordsTest, SaysTheDurationAsSetAndGivesItBack) {
  const WordsCase& c = GetParam();
  EXPECT_EQ(DurationOptionText(c.seconds), c.option);
  EXPECT_EQ(ParseLogOption(OptionNamed("--silence"), c.option), c.seconds);
  // Zero is written as off and has no words to check.
  if (c.seconds != 0) {
    EXPECT_EQ(DurationInWords(c.seconds), c.words);
  }
}

INSTANTIATE_TEST_SUITE_P(Units, DurationWordsTest,
                         testing::Values(WordsCase{0, "off", ""},
                                         WordsCase{1, "1s", "1 second"},
                                         WordsCase{90, "90s", "90 seconds"},
                                         WordsCase{60, "1m", "1 minute"},
                                         WordsCase{600, "10m", "10 minutes"},
                                         WordsCase{3600, "1h", "1 hour"},
                                         WordsCase{7200, "2h", "2 hours"},
                                         WordsCase{5400, "90m", "90 minutes"}));

// From two of a unit upward the count is rounded down to that unit, so 12 min 40 s gives 12
// minutes and 2 h 59 min gives 2 hours. Below 120 seconds the count stays in seconds.
TEST(SilenceInWordsTest, RoundsALongSilenceDownToItsUnit) {
  using namespace std::chrono_literals;
  const std::pair<std::chrono::seconds, const char*> cases[] = {
      {1s, "1 second"},         {119s, "119 seconds"}, {120s, "2 minutes"},
      {12min + 40s, "12 minutes"}, {119min, "119 minutes"}, {2h + 59min, "2 hours"}};
  for (const auto& [silence, words] : cases) EXPECT_EQ(SilenceInWords(silence), words);
}

}  // namespace
