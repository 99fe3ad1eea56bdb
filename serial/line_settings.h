#pragma once
// The five line choices of a serial port and the tables the user picks them from.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace serial {

// Display texts in the order the lists show them; a choice is the position in its table.
inline constexpr std::array<std::string_view, 15> g_szBaudRates = {
    "100",   "300",   "600",   "1200",  "2400",   "4800",   "9600",  "14400",
    "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
inline constexpr std::array<std::string_view, 4> g_szDataBits = {"5", "6", "7", "8"};
inline constexpr std::array<std::string_view, 5> g_szParities = {"None", "Odd", "Even", "Mark",
                                                                  "Space"};
inline constexpr std::array<std::string_view, 3> g_szStopBits = {"1", "1,5", "2"};
inline constexpr std::array<std::string_view, 3> g_szFlowControls = {"None", "Xon\\Xoff",
                                                                      "Hardware"};

// The baud rate is the number itself; the other four are indexes into the tables above.
// Stored values are never checked against the tables, so any 32-bit value may appear here.
// The fields keep the names a logging task gives them, since a task is its line settings.
struct LineSettings {
  int32_t m_nBaudRate = 9600;
  int32_t m_nDataBits = 3;  // "8"
  int32_t m_nParity = 0;    // "None"
  int32_t m_nStopBits = 0;  // "1"
  int32_t m_nFlowCtrl = 2;  // "Hardware"

  bool operator==(const LineSettings&) const = default;
};

// The names the command line takes for the choices, in table order (data bits: g_szDataBits).
inline constexpr std::array<std::string_view, 5> kParityNames = {"none", "odd", "even", "mark",
                                                                 "space"};
inline constexpr std::array<std::string_view, 3> kStopBitsNames = {"1", "1.5", "2"};
inline constexpr std::array<std::string_view, 3> kFlowControlNames = {"none", "xonxoff",
                                                                      "hardware"};

// The choice whose name is `name`, or nothing.
constexpr std::optional<int32_t> ChoiceNamed(std::span<const std::string_view> names,
                                             std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int32_t>(i);
  return std::nullopt;
}

// Indexes the window preselects after filling its lists: the defaults of a new task.
inline constexpr int kDefaultBaudIndex = 6;
inline constexpr int kDefaultDataBitsIndex = 3;
inline constexpr int kDefaultParityIndex = 0;
inline constexpr int kDefaultStopBitsIndex = 0;
inline constexpr int kDefaultFlowControlIndex = 2;

// One line setting as every front end offers it. kLineChoices, in the store's order, drives
// the settings store, the logger's command line and the window's lists; the device's side of
// each choice is DeviceLine below and the control block.
struct LineChoice {
  std::string_view storedName;   // the value's name in the settings store
  std::string_view commandLine;  // the logger's option
  std::string_view wanted;       // what the option takes, as its error message words it
  std::span<const std::string_view> texts;  // the window's list, in choice order
  // What the option takes, in choice order; none: the number itself (the baud rate).
  std::span<const std::string_view> names;
  int defaultIndex;  // the window's preselected entry
  int32_t LineSettings::*field;

  bool IsNumber() const { return names.empty(); }
};

inline constexpr LineChoice kLineChoices[] = {
    {"baudrate", "--baud", "a whole number from 1 to 2147483647", g_szBaudRates, {},
     kDefaultBaudIndex, &LineSettings::m_nBaudRate},
    {"databits", "--data-bits", "5, 6, 7 or 8", g_szDataBits, g_szDataBits,
     kDefaultDataBitsIndex, &LineSettings::m_nDataBits},
    {"parity", "--parity", "none, odd, even, mark or space", g_szParities, kParityNames,
     kDefaultParityIndex, &LineSettings::m_nParity},
    {"stopbits", "--stop-bits", "1, 1.5 or 2", g_szStopBits, kStopBitsNames,
     kDefaultStopBitsIndex, &LineSettings::m_nStopBits},
    {"flowctrl", "--flow", "none, xonxoff or hardware", g_szFlowControls, kFlowControlNames,
     kDefaultFlowControlIndex, &LineSettings::m_nFlowCtrl},
};

// The position in kLineChoices of the entry for `field`.
constexpr size_t LineChoiceIndex(int32_t LineSettings::*field) {
  size_t index = 0;
  while (kLineChoices[index].field != field) ++index;
  return index;
}

// The choice a command-line value names: a name of its table, or a baud rate; nothing for
// any other text.
std::optional<int32_t> ParseLineChoice(const LineChoice& choice, std::string_view value);

// The settings as people write them: "115200 8N1", then ", hardware flow control" or
// ", Xon/Xoff flow control" where the line has flow control. A stored choice outside its
// table shows as "?".
std::string LineSettingsText(const LineSettings& settings);

// A baud rate as people type it: a positive decimal number, blanks around it allowed, nothing
// else (no sign, no unit), at most the largest rate a task keeps (a signed 32-bit number).
// Nothing for any other text; kBaudRateRule then says what is wanted.
std::optional<uint32_t> ParseBaudRate(std::string_view text);
inline constexpr std::string_view kBaudRateRule =
    "Baud rate must be a whole number from 1 to 2147483647";

// The byte size the comm port receives: the data-bits choice plus 5, in 8-bit arithmetic.
constexpr uint8_t ByteSizeOf(int32_t dataBitsChoice) {
  return static_cast<uint8_t>(dataBitsChoice + 5);
}

// Only the low 8 bits of a stored choice travel to the port.
constexpr uint8_t Low8(int32_t choice) { return static_cast<uint8_t>(choice); }

// The line as the device receives it (the comm port's Open and setters).
struct DeviceLine {
  uint32_t baudRate;
  uint8_t byteSize, stopBits, parity, flowControl;
  bool operator==(const DeviceLine&) const = default;
};

// The one conversion of stored choices for the device.
constexpr DeviceLine DeviceLineOf(const LineSettings& settings) {
  return {static_cast<uint32_t>(settings.m_nBaudRate), ByteSizeOf(settings.m_nDataBits),
          Low8(settings.m_nStopBits), Low8(settings.m_nParity), Low8(settings.m_nFlowCtrl)};
}

}  // namespace serial
