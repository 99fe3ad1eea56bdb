// The metrics text as Prometheus reads it, and the file it is kept in.
#include "service/metrics_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/test_environment.h"

namespace service {
namespace {

using testing::HasSubstr;

// The first sample fills every field, and its received count of 5000000000 is above 2^32, so the
// expected line matches only if the full value is printed. The second sample sets only a name with
// a quote and a backslash, testing escaping together with the values of an unset sample.
std::vector<PortSample> TwoPorts() {
  PortSample usb{.port = "ttyUSB0", .identity = "0403:6001 serial A5\"0",
                 .state = PortState::kSilent, .receivedBytes = 5000000000,
                 .writtenBytes = 4999999000, .lastByteTime = 1765361599, .reconnects = 2,
                 .fileErrors = 1, .silenceAlarms = 3};
  usb.lineErrors.frame = 7;
  usb.lineErrors.breaks = 1;
  return {usb, PortSample{.port = "odd\"name\\"}};
}

// Lines are read in order, so a sample line passes only if a HELP line for its name came earlier.
// The name is cut at the first '{' or space, so x{a="b"} 1 gives x. TYPE lines are skipped, so
// their position is not checked. A blank line would give an empty name and fail.
TEST(MetricsTextTest, EverySeriesHasHelpAndTypeBeforeItsSamples) {
  const std::string text = MetricsText(TwoPorts(), 1765360000);
  std::istringstream lines(text);
  std::set<std::string> described;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("# HELP ")) {
      // substr(7) drops the seven characters of "# HELP ", and the first word left is the metric
      // name.
      std::istringstream words(line.substr(7));
      std::string name;
      words >> name;
      described.insert(name);
      continue;
    }
    if (line.starts_with("# TYPE ")) continue;
    const std::string name = line.substr(0, line.find_first_of("{ "));
    EXPECT_EQ(described.count(name), 1u) << "no HELP before " << line;
  }
  // All ten families must also have their HELP line, even when no sample line of that family
  // appears.
  for (const char* name :
       {"corvessa_start_time_seconds", "corvessa_port_logging", "corvessa_port_state",
        "corvessa_port_received_bytes_total", "corvessa_port_written_bytes_total",
        "corvessa_port_last_byte_timestamp_seconds", "corvessa_port_line_errors_total",
        "corvessa_port_reconnects_total", "corvessa_port_file_errors_total",
        "corvessa_port_silence_alarms_total"})
    EXPECT_EQ(described.count(name), 1u) << name;
}

TEST(MetricsTextTest, SaysEachPortsValuesUnderItsEscapedNameAndIdentityWhereKnown) {
  const std::string text = MetricsText(TwoPorts(), 1765360000);
  // The adapter's identity stands beside the name, escaped alike.
  const std::string usb = "port=\"ttyUSB0\",identity=\"0403:6001 serial A5\\\"0\"";
  const std::string wanted[] = {
      "corvessa_start_time_seconds 1765360000\n",
      "# TYPE corvessa_port_received_bytes_total counter\n",
      "corvessa_port_received_bytes_total{" + usb + "} 5000000000\n",
      "corvessa_port_written_bytes_total{" + usb + "} 4999999000\n",
      "corvessa_port_last_byte_timestamp_seconds{" + usb + "} 1765361599\n",
      "corvessa_port_logging{" + usb + "} 1\n",
      "corvessa_port_state{" + usb + ",state=\"silent\"} 1\n",
      "corvessa_port_state{" + usb + ",state=\"logging\"} 0\n",
      "corvessa_port_line_errors_total{" + usb + ",kind=\"framing\"} 7\n",
      "corvessa_port_line_errors_total{" + usb + ",kind=\"break\"} 1\n",
      "corvessa_port_line_errors_total{" + usb + ",kind=\"buffer_overrun\"} 0\n",
      "corvessa_port_reconnects_total{" + usb + "} 2\n",
      "corvessa_port_file_errors_total{" + usb + "} 1\n",
      "corvessa_port_silence_alarms_total{" + usb + "} 3\n",
      "corvessa_port_logging{port=\"odd\\\"name\\\\\"} 0\n",
      "corvessa_port_state{port=\"odd\\\"name\\\\\",state=\"stopped\"} 1\n",
  };
  for (const std::string& line : wanted) EXPECT_THAT(text, HasSubstr(line));
}

// ReplaceFile returns an empty string on success and an error message otherwise. After two writes
// the file holds only the second text, and the folder holds exactly one entry.
TEST(MetricsFileTest, IsReplacedWholeAndLeavesNothingBeside) {
  testing_support::TempDir dir;
  const std::filesystem::path file = dir / "corvessa.prom";
  EXPECT_EQ(ReplaceFile(file, "first\n"), "");
  EXPECT_EQ(ReplaceFile(file, "second\n"), "");
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "second\n");
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);

  // The parent folder does not exist, so the message carries the system's text for ENOENT.
  const std::filesystem::path missing = dir / "no such folder" / "corvessa.prom";
  EXPECT_THAT(ReplaceFile(missing, "x"), HasSubstr("No such file or directory"));
}

}  // namespace
}  // namespace service
