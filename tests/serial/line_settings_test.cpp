/*
 * Tests the conversions between stored line choices and text. ParseBaudRate reads a rate from
 * text, LineSettingsText writes a whole setting in the short form people use, and ChoiceNamed
 * finds the index of a name in one of the name tables. kLineChoices ties each stored name to its
 * LineSettings field, its table and its default. ParseLineChoice uses one such entry to read a
 * command-line value: as a rate for the baud rate, and as a table name for the other choices.
 */
#include "serial/line_settings.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace serial {
namespace {

struct BaudCase {
  const char* text;
  std::optional<uint32_t> rate;
};

class ParseBaudRateTest : public testing::TestWithParam<BaudCase> {};

// Spaces, tabs and newlines around the number are dropped, and leading zeros are allowed ("007" is
// 7). The rate must be from 1 to 2147483647, the largest int32_t, which the int32_t field
// m_nBaudRate can hold. A sign, inner spaces, trailing words, and empty or blank text give
// nothing.
TEST_P(ParseBaudRateTest, TakesOnlyAPositiveDecimalNumber) {
  EXPECT_EQ(ParseBaudRate(GetParam().text), GetParam().rate) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseBaudRateTest,
    testing::Values(BaudCase{"9600", 9600}, BaudCase{"250000", 250000}, BaudCase{"  14400 ", 14400},
                    BaudCase{"\t57600\n", 57600}, BaudCase{"007", 7},
                    BaudCase{"2147483647", 2147483647u}, BaudCase{"2147483648", std::nullopt},
                    BaudCase{"4294967296", std::nullopt},
                    BaudCase{"99999999999999999999999", std::nullopt}, BaudCase{"0", std::nullopt},
                    BaudCase{"-5", std::nullopt}, BaudCase{"+9600", std::nullopt},
                    BaudCase{"abc", std::nullopt}, BaudCase{"96 00", std::nullopt},
                    BaudCase{"9600 baud", std::nullopt}, BaudCase{"", std::nullopt},
                    BaudCase{"   ", std::nullopt}, BaudCase{"\xd9\xa3", std::nullopt}));

struct TextCase {
  LineSettings settings;
  const char* text;
};

class LineSettingsTextTest : public testing::TestWithParam<TextCase> {};

// A setting is the rate, the data-bits index, the parity index, the stop-bits index and the flow
// choice. Data bits 0 to 3 give 5 to 8, parity 0 to 4 gives N, O, E, M, S, and stop bits 0 to 2
// give 1, 1.5, 2. Flow 0 adds nothing, while 1 and 2 add their flow text.
TEST_P(LineSettingsTextTest, WritesTheSettingsAsPeopleDo) {
  EXPECT_EQ(LineSettingsText(GetParam().settings), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LineSettingsTextTest,
    testing::Values(TextCase{{115200, 3, 0, 0, 0}, "115200 8N1"},
                    TextCase{{9600, 3, 0, 0, 2}, "9600 8N1, hardware flow control"},
                    TextCase{{300, 2, 2, 2, 1}, "300 7E2, Xon/Xoff flow control"},
                    TextCase{{110, 0, 4, 1, 0}, "110 5S1.5"},
                    TextCase{{19200, 0, 3, 0, 0}, "19200 5M1"},
                    TextCase{{1200, 1, 1, 0, 0}, "1200 6O1"},
                    // Stored values are never checked: what has no name says so.
                    TextCase{{9600, 7, -1, 3, 255}, "9600 ???, the port's own flow control"}));

// The match is exact and case-sensitive. kParityNames holds lower-case names kept apart from the
// display texts, and the data-bits table matches the text 7 to index 2.
TEST(ChoiceNamedTest, FindsOnlyTheExactName) {
  EXPECT_EQ(ChoiceNamed(kParityNames, "even"), 2);
  EXPECT_EQ(ChoiceNamed(kStopBitsNames, "1.5"), 1);
  EXPECT_EQ(ChoiceNamed(kFlowControlNames, "hardware"), 2);
  EXPECT_EQ(ChoiceNamed(g_szDataBits, "7"), 2);
  EXPECT_EQ(ChoiceNamed(kParityNames, "Even"), std::nullopt);
  EXPECT_EQ(ChoiceNamed(kParityNames, "7"), std::nullopt);
  EXPECT_EQ(ChoiceNamed(kStopBitsNames, ""), std::nullopt);
}

// One entry per line choice, in the store's order; the command line takes what the entry names.
TEST(LineChoicesTest, EachChoiceHasItsStoredNameFieldListAndOption) {
  // The order kLineChoices must follow, with the field each entry writes.
  const std::pair<std::string_view, int32_t LineSettings::*> expected[] = {
      {"baudrate", &LineSettings::m_nBaudRate}, {"databits", &LineSettings::m_nDataBits},
      {"parity", &LineSettings::m_nParity},     {"stopbits", &LineSettings::m_nStopBits},
      {"flowctrl", &LineSettings::m_nFlowCtrl}};
  // Checked first, so the loop below never indexes past kLineChoices.
  ASSERT_EQ(std::size(kLineChoices), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(kLineChoices[i].storedName, expected[i].first);
    EXPECT_EQ(kLineChoices[i].field, expected[i].second);
    // LineChoiceIndex is the reverse lookup, from a field pointer back to its entry's position.
    EXPECT_EQ(LineChoiceIndex(expected[i].second), i);
    // The window preselects the default of a new task.
    const LineSettings defaults;
    // A named choice stores its index, so its default index equals the stored default. The baud
    // rate stores the rate itself, so the text at its default index must read as that rate, as
    // 9600 does.
    if (!kLineChoices[i].IsNumber())
      EXPECT_EQ(kLineChoices[i].defaultIndex, defaults.*expected[i].second);
    else
      EXPECT_EQ(kLineChoices[i].texts[static_cast<size_t>(kLineChoices[i].defaultIndex)],
                std::to_string(defaults.*expected[i].second));
  }
}

struct ParseChoiceCase {
  int32_t LineSettings::*field;
  const char* value;
  std::optional<int32_t> choice;
};

class ParseLineChoiceTest : public testing::TestWithParam<ParseChoiceCase> {};

// The baud rate accepts any rate ParseBaudRate does. The other choices accept only a name in their
// table, so "7" gives data-bits index 2, while 9 data bits and a flow index of 2 are refused.
TEST_P(ParseLineChoiceTest, TakesANameOfTheTableOrABaudRate) {
  const ParseChoiceCase& c = GetParam();
  EXPECT_EQ(ParseLineChoice(kLineChoices[LineChoiceIndex(c.field)], c.value), c.choice);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ParseLineChoiceTest,
    testing::Values(ParseChoiceCase{&LineSettings::m_nBaudRate, "115200", 115200},
                    ParseChoiceCase{&LineSettings::m_nBaudRate, "fast", std::nullopt},
                    ParseChoiceCase{&LineSettings::m_nDataBits, "7", 2},
                    ParseChoiceCase{&LineSettings::m_nDataBits, "9", std::nullopt},
                    ParseChoiceCase{&LineSettings::m_nParity, "space", 4},
                    ParseChoiceCase{&LineSettings::m_nStopBits, "1.5", 1},
                    ParseChoiceCase{&LineSettings::m_nFlowCtrl, "xonxoff", 1},
                    ParseChoiceCase{&LineSettings::m_nFlowCtrl, "2", std::nullopt}));

}  // namespace
}  // namespace serial
