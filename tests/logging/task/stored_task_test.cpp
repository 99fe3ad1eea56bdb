// A task's table in the settings store, through a real store file: what is written comes back
// whole, what is missing or malformed leaves the task's value, and what another version wrote
// stays. The names are the file's, written out here, since other versions read them.
#include "logging/task/stored_task.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "logging/task/adapter_match.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr const char* kEntry = "ttyUSB0";
constexpr const char* kIdentity = "usb 0403:6001 serial A50285BI if00";

void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every field away from its default, each line choice and log option a value of its own.
TaskSettings EveryValueSet() {
  TaskSettings settings;
  settings.logging = true;
  settings.append = true;
  settings.file = "/home/u/Documents/Corvessa/\u00fc port.txt";
  settings.identity = kIdentity;
  uint32_t next = 1000;
  for (const serial::LineChoice& choice : serial::kLineChoices)
    settings.line.*choice.field = static_cast<int32_t>(next++);
  settings.line.m_nFlowCtrl = -1;  // stored as its 32 bits
  for (const LogOption& option : kLogOptions) settings.options.*option.field = next++;
  settings.options.rotateSize = 0xFFFFFFFF;
  return settings;
}

class StoredTaskTest : public testing::Test {
 protected:
  TempDir dir;
  fs::path file = dir / "settings.toml";
  SettingsStore store{file};
  StoredTask stored{store};
};

TEST_F(StoredTaskTest, EveryStoredValueComesBackAsItWasUnderItsOwnName) {
  const TaskSettings saved = EveryValueSet();
  ASSERT_TRUE(stored.Save(kEntry, saved, "ttyUSB3"));

  StoredValues expected{{"logging", 1u},
                        {"append", 1u},
                        {"file", saved.file},
                        {"identity", std::string(kIdentity)},
                        {"device", std::string("ttyUSB3")},
                        {"baudrate", 1000u},
                        {"databits", 1001u},
                        {"parity", 1002u},
                        {"stopbits", 1003u},
                        {"flowctrl", 0xFFFFFFFFu},
                        {"timestamps", 1005u},
                        {"rotatesize", 0xFFFFFFFFu},
                        {"rotatedaily", 1007u},
                        {"rotatekeep", 1008u},
                        {"silence", 1009u},
                        {"reopen", 1010u}};
  EXPECT_EQ(store.Load(kEntry), expected);

  TaskSettings loaded;
  ASSERT_TRUE(stored.Load(kEntry, loaded));
  EXPECT_EQ(loaded, saved);
}

struct BadValueCase {
  const char* name;
  const char* line;  // the only value of the port's table
};

class BadValueTest : public StoredTaskTest, public testing::WithParamInterface<BadValueCase> {};

// The task's values before the load: its log file and line as a new task has them.
TaskSettings TaskDefaults() {
  TaskSettings settings;
  settings.file = "/home/u/Documents/Corvessa/ttyUSB0port.txt";
  settings.line.m_nBaudRate = 19200;
  return settings;
}

TEST_P(BadValueTest, KeepsTheTasksValue) {
  WriteText(file, std::string("[ttyUSB0]\n") + GetParam().line + "\n");
  TaskSettings settings = TaskDefaults();
  ASSERT_TRUE(stored.Load(kEntry, settings));
  EXPECT_EQ(settings, TaskDefaults());
}

INSTANTIATE_TEST_SUITE_P(
    MissingOrMalformed, BadValueTest,
    testing::Values(BadValueCase{"NoneOfTheTasks", "colour = 3"},
                    BadValueCase{"TextForANumber", "baudrate = \"115200\""},
                    BadValueCase{"NumberForAText", "file = 5"},
                    BadValueCase{"Negative", "databits = -1"},
                    BadValueCase{"Beyond32Bits", "parity = 4294967296"},
                    BadValueCase{"Fraction", "stopbits = 1.0"},
                    BadValueCase{"TomlBoolean", "append = true"},
                    BadValueCase{"Array", "identity = [\"usb\"]"},
                    BadValueCase{"Table", "rotatesize = { size = 1 }"},
                    BadValueCase{"NameInAnotherCase", "Logging = 1"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(StoredTaskTest, AFileThatIsNoTomlLoadsNothing) {
  WriteText(file, "[ttyUSB0\nbaudrate = 300\n");
  TaskSettings settings = TaskDefaults();
  EXPECT_FALSE(stored.Load(kEntry, settings));
  EXPECT_EQ(settings, TaskDefaults());
}

// A newer version's values stay in the file as they were, of whatever type, beside the saved.
TEST_F(StoredTaskTest, SavingKeepsValuesAnotherVersionWrote) {
  WriteText(file,
            "[ttyUSB0]\n"
            "baudrate = 300\n"
            "colour = \"blue\"\n"
            "beta = true\n"
            "[ttyUSB1]\n"
            "baudrate = 4800\n");
  ASSERT_TRUE(stored.Save(kEntry, EveryValueSet(), kEntry));

  const std::optional<StoredValues> values = store.Load(kEntry);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->at("colour"), StoredValue(std::string("blue")));
  EXPECT_EQ(values->at("baudrate"), StoredValue(1000u));
  EXPECT_NE(ReadText(file).find("beta = true"), std::string::npos) << ReadText(file);
  EXPECT_EQ(store.Load("ttyUSB1"), (StoredValues{{"baudrate", 4800u}}));
}

// A task that knows no adapter yet does not wipe the one an earlier run bound the port to, and
// the adapter's values are what matching a present device reads.
TEST_F(StoredTaskTest, TheAdaptersValuesAreKeptAndReadByMatching) {
  ASSERT_TRUE(stored.SaveIdentity(kEntry, kIdentity, "ttyUSB0"));
  TaskSettings unbound;
  unbound.file = "/logs/gps.txt";
  ASSERT_TRUE(stored.Save(kEntry, unbound, "ttyUSB0"));
  ASSERT_TRUE(stored.SaveDeviceName(kEntry, "ttyUSB2"));

  const std::optional<StoredValues> values = store.Load(kEntry);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->at("identity"), StoredValue(std::string(kIdentity)));
  EXPECT_EQ(values->at("device"), StoredValue(std::string("ttyUSB2")));
  EXPECT_EQ(values->at("file"), StoredValue(std::string("/logs/gps.txt")));

  TaskSettings loaded;
  ASSERT_TRUE(stored.Load(kEntry, loaded));
  EXPECT_EQ(loaded.identity, kIdentity);

  const std::vector<StoredPort> ports = StoredPorts(store);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].entry, kEntry);
  EXPECT_EQ(ports[0].identity, kIdentity);
  EXPECT_EQ(ports[0].lastName, "ttyUSB2");
}

}  // namespace
