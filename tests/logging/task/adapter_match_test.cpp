// Which stored port a present device belongs to, by identity first: the rule alone, on
// tables of stored ports.
#include "logging/task/adapter_match.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Kind = AdapterClaim::Kind;

// kA and kB are the same kind of adapter with different serial numbers. kPlace1 and kPlace2 have
// no serial number and are known only by their USB path. kOtherKindPlace2 shares kPlace2's path
// under another vendor:product pair.
constexpr const char* kA = "usb 0403:6001 serial A50285BI if00";
constexpr const char* kB = "usb 0403:6001 serial B7710QX2 if00";
constexpr const char* kPlace1 = "usb 1a86:7523 path 1-1:1.0";
constexpr const char* kPlace2 = "usb 1a86:7523 path 1-2:1.0";
constexpr const char* kOtherKindPlace2 = "usb 067b:2303 path 1-2:1.0";

// stored lists entries as {entry name, identity or nullopt, name the device had last}. tasked
// holds entries whose task already runs, and found is the present device's name and identity.
// rival stays empty except for kUnsure.
struct ClaimCase {
  const char* what;
  std::vector<StoredPort> stored;
  std::set<std::string> tasked;
  FoundPort found;
  Kind kind;
  const char* entry;
  const char* rival;
};

// A serial-number identity decides the match even against the name: kB at ttyUSB0 claims ttyUSB1.
// A path-only identity does not decide on its own: kPlace2 at ttyUSB0 is kUnsure, with entry
// ttyUSB1 and rival ttyUSB0. A different adapter at a stored name becomes kNew under the name
// "ttyUSB0-2".
const ClaimCase kCases[] = {
    {"its own name and identity", {{"ttyUSB0", kA, "ttyUSB0"}}, {}, {"ttyUSB0", kA},
     Kind::kStored, "ttyUSB0", ""},
    {"swapped: the identity wins over the name",
     {{"ttyUSB0", kA, "ttyUSB0"}, {"ttyUSB1", kB, "ttyUSB1"}}, {}, {"ttyUSB0", kB},
     Kind::kStored, "ttyUSB1", ""},
    {"an old entry without identity is its name's",
     {{"ttyUSB0", std::nullopt, "ttyUSB0"}}, {}, {"ttyUSB0", kA}, Kind::kStored, "ttyUSB0", ""},
    {"another adapter at a stored adapter's name is new, with a name of its own",
     {{"ttyUSB0", kA, "ttyUSB0"}}, {}, {"ttyUSB0", kB}, Kind::kNew, "ttyUSB0-2", ""},
    {"a device that tells no identity yet is not taken for a known adapter",
     {{"ttyUSB0", kA, "ttyUSB0"}}, {}, {"ttyUSB0", std::nullopt}, Kind::kNotYet, "ttyUSB0", ""},
    {"a device that tells none takes an entry that knows none",
     {{"pts/3", std::nullopt, "pts/3"}}, {}, {"pts/3", std::nullopt}, Kind::kStored, "pts/3", ""},
    {"an adapter whose task exists is that task's to follow",
     {{"ttyUSB0", kA, "ttyUSB0"}}, {"ttyUSB0"}, {"ttyUSB3", kA}, Kind::kFollowed, "ttyUSB0", ""},
    {"no entry at all", {}, {}, {"ttyUSB0", kA}, Kind::kNew, "ttyUSB0", ""},
    {"serial-less pair at its USB ports",
     {{"ttyUSB0", kPlace1, "ttyUSB0"}, {"ttyUSB1", kPlace2, "ttyUSB1"}}, {}, {"ttyUSB1", kPlace2},
     Kind::kStored, "ttyUSB1", ""},
    {"serial-less pair that changed places: port and name disagree",
     {{"ttyUSB0", kPlace1, "ttyUSB0"}, {"ttyUSB1", kPlace2, "ttyUSB1"}}, {}, {"ttyUSB0", kPlace2},
     Kind::kUnsure, "ttyUSB1", "ttyUSB0"},
    {"adapters of two kinds are told apart by kind",
     {{"ttyUSB0", kPlace1, "ttyUSB0"}, {"ttyUSB1", kOtherKindPlace2, "ttyUSB1"}}, {},
     {"ttyUSB0", kOtherKindPlace2}, Kind::kStored, "ttyUSB1", ""},
    {"an entry's name is the one its device had last, not its table's",
     {{"ttyUSB0", std::nullopt, "ttyUSB2"}}, {}, {"ttyUSB2", kA}, Kind::kStored, "ttyUSB0", ""},
};

class AdapterClaimTest : public testing::TestWithParam<ClaimCase> {};

TEST_P(AdapterClaimTest, FindsTheAdapterByIdentityFirst) {
  const ClaimCase& c = GetParam();
  // ClaimOf depends only on these three inputs, so each case needs no devices.
  const AdapterClaim claim = ClaimOf(c.found, c.stored, c.tasked);
  EXPECT_EQ(claim.kind, c.kind) << c.what;
  EXPECT_EQ(claim.entry, c.entry) << c.what;
  EXPECT_EQ(claim.rival, c.rival) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Claims, AdapterClaimTest, testing::ValuesIn(kCases));

TEST(AdapterClaim, SaysWhichPortsItCannotTellApart) {
  // The message names the found port and the entry it may belong to, the latter in the possessive
  // form.
  const std::string text = UnsureText("ttyUSB0", {Kind::kUnsure, "ttyUSB1", "ttyUSB0"});
  EXPECT_NE(text.find("Cannot tell which adapter is ttyUSB0"), std::string::npos) << text;
  EXPECT_NE(text.find("ttyUSB1's"), std::string::npos) << text;
}

// Tells the facts of the devices it is given, by kernel name.
class FactsOpener : public serial::PortOpener {
 public:
  explicit FactsOpener(std::map<std::string, serial::DeviceFacts> devices)
      : m_devices(std::move(devices)) {}
  // Any attempt to open a device reports ENODEV, so only the facts supplied here can be learned.
  std::unique_ptr<serial::PortDevice> Open(const std::string& /*name*/, int& error) override {
    error = ENODEV;
    return nullptr;
  }
  std::optional<serial::DeviceFacts> FactsOf(const std::string& name) const override {
    const auto found = m_devices.find(name);
    // An unknown name gives nullopt rather than empty facts.
    return found == m_devices.end() ? std::nullopt : std::optional(found->second);
  }

 private:
  std::map<std::string, serial::DeviceFacts> m_devices;
};

struct NameCase {
  const char* what;
  const char* port;
  const char* identity;  // the port's own adapter; empty: it knows none yet
  const char* name;
};

// The device's own name is used when its identity is the port's or the port has none. Otherwise
// the port's identity is shown: "usb 0403:6001 serial A50285BI if00" becomes "0403:6001 serial
// A50285BI", and "usb 1a86:7523 path 1-1:1.0" becomes "1a86:7523 on USB port 1-1". With nothing
// known the result is empty.
const NameCase kNameCases[] = {
    {"its own adapter, by the name it tells", "ttyUSB0", kA,
     "FTDI FT232R USB UART, serial A50285BI"},
    {"a port that knows no adapter yet takes the device's", "ttyUSB0", "",
     "FTDI FT232R USB UART, serial A50285BI"},
    {"another adapter under its name: its own adapter's identity, never the other's name",
     "ttyUSB1", kA, "0403:6001 serial A50285BI"},
    {"its adapter gone: its identity", "ttyUSB7", kPlace1, "1a86:7523 on USB port 1-1"},
    {"nothing known", "ttyUSB7", "", ""},
};

class AdapterNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(AdapterNameTest, IsTheNameItsOwnAdapterTellsElseItsIdentity) {
  const NameCase& c = GetParam();
  // ttyUSB0 carries kA and ttyUSB1 carries kB. ttyUSB7 has no facts, so it stands for an adapter
  // that is gone.
  const FactsOpener opener({{"ttyUSB0", {kA, "FTDI FT232R USB UART, serial A50285BI"}},
                            {"ttyUSB1", {kB, "FTDI FT232R USB UART, serial B7710QX2"}}});
  EXPECT_EQ(AdapterName(c.port, c.identity, opener), c.name) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Names, AdapterNameTest, testing::ValuesIn(kNameCases));

}  // namespace
