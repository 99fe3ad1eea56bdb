/*
 * Checks the command-line parser by feeding it argument lists and looking at what it returns: a
 * command with its action, port, ports, files, times and task changes, or an error line. The
 * parameterised suite pairs each refused list with a piece of its message and requires that the
 * message fits on one line. The other tests apply the returned changes to a fresh redirect task
 * and read its fields, so they cover both the parse and what each change writes. Relative paths
 * are compared against the working directory, and one test sets a time zone rule only while it
 * parses.
 */
#include "service/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "logging/task/redirect_port.h"

namespace service {
namespace {

using testing::HasSubstr;

// Copies the braced list into a vector so that the tests can pass arguments inline. The views
// still point at the string literals, which live for the whole program.
ParsedCommandLine Parse(std::initializer_list<std::string_view> arguments) {
  const std::vector<std::string_view> list(arguments);
  return ParseCommandLine(list);
}

// One refused argument list, with `error` being only a part of the expected message, matched as a
// substring.
struct BadCase {
  std::vector<std::string_view> arguments;
  const char* error;
};

class BadCommandLineTest : public testing::TestWithParam<BadCase> {};

// A refusal must bring no command at all and exactly one line of text, so the test checks that the
// message contains no newline.
TEST_P(BadCommandLineTest, IsRefusedWithOneClearLine) {
  const ParsedCommandLine parsed = ParseCommandLine(GetParam().arguments);
  EXPECT_FALSE(parsed.command.has_value());
  EXPECT_THAT(parsed.error, HasSubstr(GetParam().error));
  EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
}

// Covers unknown words, bad option values, options missing a value or given one they don't take,
// port names that climb out of the device folder, extra arguments, and options given to the wrong
// command. The 0 in "--baud=0" is refused because the accepted range starts at 1.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BadCommandLineTest,
    testing::Values(
        BadCase{{"--verbose"}, "unknown option \"--verbose\""},
        BadCase{{"start"}, "unknown command \"start\""},
        BadCase{{"enable", "ttyUSB0", "--parity", "7"},
                "--parity takes none, odd, even, mark or space, not \"7\""},
        BadCase{{"enable", "ttyUSB0", "--baud", "abc"}, "--baud takes a whole number from 1 to 2147483647, not \"abc\""},
        BadCase{{"enable", "ttyUSB0", "--baud=0"}, "not \"0\""},
        BadCase{{"enable", "ttyUSB0", "--data-bits", "9"}, "--data-bits takes 5, 6, 7 or 8"},
        BadCase{{"enable", "ttyUSB0", "--stop-bits", "1,5"}, "--stop-bits takes 1, 1.5 or 2"},
        BadCase{{"enable", "ttyUSB0", "--flow", "rts"}, "--flow takes none, xonxoff or hardware"},
        BadCase{{"enable", "ttyUSB0", "--file", ""}, "--file takes a path"},
        BadCase{{"enable", "ttyUSB0", "--baud"}, "--baud needs a value"},
        BadCase{{"enable", "ttyUSB0", "--append=1"}, "--append takes no value"},
        BadCase{{"enable"}, "which port?"},
        BadCase{{"disable"}, "which port?"},
        BadCase{{"enable", "../sda"}, "\"../sda\" is no port name"},
        BadCase{{"enable", "/dev/../etc/passwd"}, "is no port name"},
        BadCase{{"disable", "ttyS0", "ttyS1"}, "unexpected argument \"ttyS1\""},
        BadCase{{"list", "--baud", "9600"}, "port settings are given to enable only"},
        BadCase{{"run", "--no-append"}, "port settings are given to enable only"},
        BadCase{{"--config"}, "--config needs a value"},
        BadCase{{"--config="}, "--config takes a file"},
        BadCase{{"list", "--help"}, "--help and --version take nothing else"},
        BadCase{{"enable", "ttyUSB0", "--timestamps", "yes"},
                "--timestamps takes on or off, not \"yes\""},
        BadCase{{"enable", "ttyUSB0", "--rotate-size", "10X"},
                "--rotate-size takes a whole number"},
        BadCase{{"enable", "ttyUSB0", "--rotate-size", "4G"}, "not \"4G\""},
        BadCase{{"enable", "ttyUSB0", "--rotate-keep", "-1"}, "--rotate-keep takes a whole number"},
        BadCase{{"enable", "ttyUSB0", "--silence", "10 min"},
                "--silence takes a time such as 90s, 10m or 2h, or off, not \"10 min\""},
        BadCase{{"enable", "ttyUSB0", "--reopen-on-silence", "10m"},
                "--reopen-on-silence takes on or off"},
        BadCase{{"show"}, "show which log file?"},
        BadCase{{"list", "--hex"}, "--hex, --from and --to are given to show only"},
        BadCase{{"show", "log.txt", "--from", "yesterday"}, "--from takes a time such as"},
        BadCase{{"show", "log.txt", "--timestamps", "on"},
                "port settings are given to enable only"},
        BadCase{{"doctor", "ttyS0", "../sda"}, "\"../sda\" is no port name"},
        BadCase{{"doctor", "--baud", "9600"}, "port settings are given to enable only"},
        BadCase{{"status", "ttyS0"}, "unexpected argument \"ttyS0\""},
        BadCase{{"status", "--metrics-file", "m.prom"}, "--metrics-file is given to run only"}));

// With no arguments the action is run, and no config file is named.
TEST(CommandLineTest, RunIsTheDefaultAndTheConfigMayStandAnywhere) {
  const ParsedCommandLine none = Parse({});
  ASSERT_TRUE(none.command);
  EXPECT_EQ(none.command->action, Action::kRun);
  EXPECT_TRUE(none.command->config.empty());

  // Each pair holds a parse and the action it should give. The config option is given before the
  // command, after it with "=", and after it as a separate word, and every form must land in the
  // same field.
  for (const auto& [parsed, action] :
       {std::pair{Parse({"--config", "/etc/corvessa/settings.toml", "list"}), Action::kList},
        std::pair{Parse({"list", "--config=/etc/corvessa/settings.toml"}), Action::kList},
        std::pair{Parse({"status", "--config", "/etc/corvessa/settings.toml"}), Action::kStatus}}) {
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->action, action);
    EXPECT_EQ(parsed.command->config, "/etc/corvessa/settings.toml");
  }
  // A relative config path is made absolute against the working directory when the command line is
  // parsed.
  EXPECT_EQ(Parse({"--config", "settings.toml"}).command->config,
            std::filesystem::current_path() / "settings.toml");
  EXPECT_EQ(Parse({"--version"}).command->action, Action::kVersion);
  EXPECT_EQ(Parse({"--help"}).command->action, Action::kHelp);
}

TEST(CommandLineTest, EnableTakesEverySettingAndANodePath) {
  // Gives "--data-bits=7" in the joined form and the other options as separate words, and ends
  // with a flag that takes no value.
  const ParsedCommandLine parsed =
      Parse({"enable", "/dev/ttyUSB0", "--baud", "19200", "--data-bits=7", "--parity", "even",
             "--stop-bits", "1.5", "--flow", "xonxoff", "--file", "logs/../gps.log", "--append"});
  ASSERT_TRUE(parsed.command) << parsed.error;
  // The "/dev/" prefix is taken off, so a node path and a bare port name give the same port.
  EXPECT_EQ(parsed.command->port, "ttyUSB0");
  CRedirectPort task("ttyUSB0", false, nullptr, 0);
  // The changes are callables applied in the order given, and each writes one field of the task.
  for (const TaskChange& change : parsed.command->changes) change(task);
  EXPECT_EQ(task.m_nBaudRate, 19200);
  // Each choice is stored as its place, counting from zero, in the list the error messages give: 7
  // in 5, 6, 7, 8 gives 2, even in none, odd, even, mark, space gives 2, 1.5 gives 1, and xonxoff
  // gives 1.
  EXPECT_EQ(task.m_nDataBits, 2);
  EXPECT_EQ(task.m_nParity, 2);
  EXPECT_EQ(task.m_nStopBits, 1);
  EXPECT_EQ(task.m_nFlowCtrl, 1);
  EXPECT_TRUE(task.m_bAppend);
  // Taken from where the command runs, tidied.
  EXPECT_EQ(task.m_strFile, (std::filesystem::current_path() / "gps.log").string());

  // The second parse is applied to the same task, so its changes land on top of the first one's.
  // Of "--append" and "--no-append", the later one wins.
  const ParsedCommandLine later = Parse({"enable", "pts/3", "--append", "--no-append"});
  ASSERT_TRUE(later.command);
  for (const TaskChange& change : later.command->changes) change(task);
  EXPECT_FALSE(task.m_bAppend) << "the last one given counts";
}

TEST(CommandLineTest, DoctorTakesAnyNumberOfPortsAndNodePaths) {
  // A bare doctor leaves the port list empty rather than filling it in.
  const ParsedCommandLine all = Parse({"doctor"});
  ASSERT_TRUE(all.command) << all.error;
  EXPECT_EQ(all.command->action, Action::kDoctor);
  EXPECT_TRUE(all.command->ports.empty()) << "none named: every port found";

  const ParsedCommandLine some = Parse({"--config", "/etc/corvessa/settings.toml", "doctor",
                                        "ttyUSB0", "/dev/ttyS0", "pts/3"});
  ASSERT_TRUE(some.command) << some.error;
  // "/dev/ttyS0" loses its prefix while "pts/3" keeps its folder, so names below the device folder
  // survive whole.
  EXPECT_EQ(some.command->ports, (std::vector<std::string>{"ttyUSB0", "ttyS0", "pts/3"}));
  EXPECT_EQ(some.command->config, "/etc/corvessa/settings.toml");
}

TEST(CommandLineTest, EnableTakesTheLogOptions) {
  const ParsedCommandLine parsed =
      Parse({"enable", "ttyUSB0", "--timestamps", "on", "--rotate-size=10M", "--rotate-daily",
             "1", "--rotate-keep", "30", "--silence", "10m", "--reopen-on-silence=on"});
  ASSERT_TRUE(parsed.command) << parsed.error;
  CRedirectPort task("ttyUSB0", false, nullptr, 0);
  for (const TaskChange& change : parsed.command->changes) change(task);
  EXPECT_EQ(task.m_options,
            (LogOptions{.timestamps = 1, .rotateSize = 10u << 20, .rotateDaily = 1,
                        .rotateKeep = 30, .silence = 600, .reopenOnSilence = 1}));
}

TEST(CommandLineTest, ShowTakesFilesAndTimesInUtcOrLocal) {
  // The rule is in force only while Parse runs, which shows that local times are turned into time
  // points during parsing, not later.
  setenv("TZ", "CET-1", 1);  // a rule, not a zone file: UTC+1
  tzset();
  const ParsedCommandLine parsed =
      Parse({"show", "a.txt", "--hex", "b.txt", "--from", "2026-12-10T10:13:19.5Z", "--to",
             "2026-12-10 12:00:00"});
  unsetenv("TZ");
  tzset();
  ASSERT_TRUE(parsed.command) << parsed.error;
  EXPECT_EQ(parsed.command->files, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(parsed.command->hex);
  using std::chrono::seconds;
  // The test names this second count tenThirteen, the instant of the "--from" time without its
  // half second.
  const auto tenThirteen = std::chrono::system_clock::time_point(seconds(1796897599));
  EXPECT_EQ(parsed.command->from, tenThirteen + std::chrono::milliseconds(500));
  // 12:00 there is 11:00 UTC.
  EXPECT_EQ(parsed.command->to, tenThirteen + seconds(46 * 60 + 41));
}

}  // namespace
}  // namespace service
