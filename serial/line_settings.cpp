/*
 * Turns stored line settings into the text people read, and command-line values into choices. Each
 * table choice is looked up through NameOf, which shows "?" for any index outside its table; the
 * baud rate is parsed digit by digit with a cap, and ParseLineChoice uses it only for a choice
 * without names.
 */
#include "serial/line_settings.h"

#include <limits>

namespace serial {

namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

template <size_t N>
std::string_view NameOf(const std::array<std::string_view, N>& names, int32_t choice) {
  // Negative choices are tested first, so the cast to size_t cannot wrap into a huge index.
  return choice >= 0 && static_cast<size_t>(choice) < N ? names[static_cast<size_t>(choice)]
                                                         : "?";
}

constexpr std::array<std::string_view, 5> kParityLetters = {"N", "O", "E", "M", "S"};

}  // namespace

std::string LineSettingsText(const LineSettings& settings) {
  // Example: 115200, data bits 3, parity 0, stop bits 0 give "115200 8N1".
  std::string text = std::to_string(settings.m_nBaudRate) + " ";
  text += NameOf(g_szDataBits, settings.m_nDataBits);
  text += NameOf(kParityLetters, settings.m_nParity);
  text += NameOf(kStopBitsNames, settings.m_nStopBits);
  switch (settings.m_nFlowCtrl) {
    case 0:
      break;
    case 1:
      text += ", Xon/Xoff flow control";
      break;
    case 2:
      text += ", hardware flow control";
      break;
    default:
      // The port keeps the flow control it has.
      text += ", the port's own flow control";
  }
  return text;
}

std::optional<uint32_t> ParseBaudRate(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  constexpr uint64_t kLargest = std::numeric_limits<int32_t>::max();
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value never exceeds 2147483647 × 10 + 9.
    if (value > kLargest) return std::nullopt;
  }
  // "0" and "000" are rejected here.
  if (value == 0) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<int32_t> ParseLineChoice(const LineChoice& choice, std::string_view value) {
  if (!choice.names.empty()) return ChoiceNamed(choice.names, value);
  const std::optional<uint32_t> rate = ParseBaudRate(value);
  if (!rate) return std::nullopt;
  // The cast keeps the value, since ParseBaudRate caps it at the largest int32_t.
  return static_cast<int32_t>(*rate);
}

}  // namespace serial
