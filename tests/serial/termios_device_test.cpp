// The real serial layer over pseudo-terminals: raw byte passage, line settings, exclusive
// use, waits that other threads end, timeouts and a far end that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "serial/port_device.h"
#include "serial/termios_device.h"
#include "serial/transfer_timing.h"
#include "tests/support/pty_pair.h"
#include "tests/support/test_environment.h"
#include "tests/support/thread_probe.h"

namespace serial {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using SteadyClock = std::chrono::steady_clock;

// Names each case of a table after its `name`.
struct CaseName {
  // Works for any parameter struct with a `name` member. gtest allows only letters, digits and
  // underscores in test names, so each name must be written that way.
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& testCase) const {
    return testCase.param.name;
  }
};

// Read and write constants of 5000 ms: a transfer ends when its count is reached or after five
// seconds, so a failing test does not hang.
constexpr CommTimeouts kWaitUpTo5s{0, 0, 5000, 0, 5000};

// OpenFailure points deviceDir at a temporary folder, and the opener must refuse names that lead
// out of it.
std::unique_ptr<PortOpener> TestOpener(std::string deviceDir = "/dev") {
  return MakeTermiosOpener(std::move(deviceDir), testing_support::TestMachinePlaces());
}

// Takes the block by value, so the caller's block stays unchanged. ApplyOpeningSettings changes
// only the opening fields and keeps the rest as read.
ControlBlock WithSettings(ControlBlock block, uint32_t rate, uint8_t byteSize, uint8_t stopBits,
                          uint8_t parity, uint8_t flow) {
  ApplyOpeningSettings(block, rate, byteSize, stopBits, parity, flow);
  return block;
}

// Gives the line a terminal's cooked settings (through the far end, which sets the same
// line), so each test sees the device make it raw by itself.
void CookLine(int farEnd) {
  termios line{};
  ASSERT_EQ(tcgetattr(farEnd, &line), 0);
  // Line editing, echo, CR and NL translation, Xon/Xoff, parity checking and marking, and bit
  // stripping: input processing that would change or hold back bytes unless the device clears it.
  line.c_iflag |= ICRNL | INLCR | ISTRIP | IXON | IXOFF | BRKINT | INPCK | PARMRK;
  line.c_oflag |= OPOST | ONLCR;
  line.c_lflag |= ICANON | ECHO | ECHONL | IEXTEN;
  ASSERT_EQ(tcsetattr(farEnd, TCSANOW, &line), 0);
}

class TermiosDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    // The line is cooked before the open, so any raw setting the test sees is one the open made.
    CookLine(m_pty.masterFd());
    int error = 0;
    m_device = m_opener->Open(m_pty.portName(), error);
    // Open reports a failure through `error` as an errno value, shown here as text.
    ASSERT_NE(m_device, nullptr) << std::strerror(error);
  }

  ControlBlock State() {
    ControlBlock block;
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value; after a failed read the default block is still returned.
    EXPECT_EQ(m_device->GetState(block), 0);
    return block;
  }
  // As a port is opened: read the block, write the five choices, apply it.
  ControlBlock Apply(uint32_t rate, uint8_t byteSize, uint8_t stopBits, uint8_t parity,
                     uint8_t flow) {
    // Starting from the port's state keeps every field the five choices do not touch, so the
    // returned block is the full state the port should report back.
    const ControlBlock block = WithSettings(State(), rate, byteSize, stopBits, parity, flow);
    EXPECT_EQ(m_device->SetState(block), 0);
    return block;
  }
  // 9600 8N1 with hardware flow, the same values the control-block tests get from LineSettings'
  // defaults.
  ControlBlock ApplyDefaults() { return Apply(9600, 8, ONESTOPBIT, NOPARITY, 2); }

  // What the far end receives within a few seconds.
  Bytes ReceiveAtFarEnd(size_t count) {
    Bytes received(count);
    size_t done = 0;
    // A deadline instead of a blocking read, so a lost byte shows as a short result, not a hung
    // test.
    const auto deadline = SteadyClock::now() + 5s;
    while (done < count && SteadyClock::now() < deadline) {
      pollfd ready{m_pty.masterFd(), POLLIN, 0};
      // A poll timeout or error just rechecks the deadline; reading only after POLLIN keeps read
      // from blocking on the master.
      if (poll(&ready, 1, 100) <= 0) continue;
      const ssize_t n = read(m_pty.masterFd(), received.data() + done, count - done);
      if (n > 0) done += static_cast<size_t>(n);
    }
    // Trimmed to what arrived, so the comparison shows the missing tail.
    received.resize(done);
    return received;
  }

  testing_support::PtyPair m_pty;
  std::unique_ptr<PortOpener> m_opener = TestOpener();
  std::unique_ptr<PortDevice> m_device;
};

// ---- every byte value passes unchanged, both ways ----

Bytes Ascending() {
  Bytes bytes(256);
  // 0 to 255 in order, each byte value once.
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}
Bytes Descending() {
  Bytes bytes = Ascending();
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}
Bytes ControlCharacters() {
  // Twenty rounds of the same twelve bytes, 240 in all.
  const Bytes special{0x11, 0x13, 0x0D, 0x0A, 0x00, 0xFF, 0x03, 0x04, 0x1A, 0x7F, 0x1C, 0x08};
  Bytes bytes;
  for (int round = 0; round < 20; ++round)
    bytes.insert(bytes.end(), special.begin(), special.end());
  return bytes;
}
Bytes FourRoundsScrambled() {
  Bytes bytes;
  for (unsigned round = 0; round < 4; ++round)
    for (unsigned i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i * 167 + round * 59));
  return bytes;
}

struct PassageCase {
  const char* name;
  Bytes (*bytes)();
};

class BytePassage : public TermiosDeviceTest, public testing::WithParamInterface<PassageCase> {};

// Reads first, then writes, so both directions are checked on the same raw line.
TEST_P(BytePassage, EveryValueArrivesUnchangedAndInOrder) {
  ApplyDefaults();
  ASSERT_EQ(m_device->SetTimeouts(kWaitUpTo5s), 0);
  const Bytes sent = GetParam().bytes();
  const auto count = static_cast<uint32_t>(sent.size());

  // Sent before the read, so Read finds the bytes already waiting or arriving within its 5 s read
  // constant.
  m_pty.Send(sent);
  Bytes received(sent.size());
  // 99 is not the expected count, so a Read that never sets transferred fails.
  uint32_t transferred = 99;
  EXPECT_EQ(m_device->Read(received.data(), count, transferred), 0);
  EXPECT_EQ(transferred, count);
  EXPECT_EQ(received, sent) << "received through Read";

  EXPECT_EQ(m_device->Write(sent.data(), count, transferred), 0);
  EXPECT_EQ(transferred, count);
  EXPECT_EQ(ReceiveAtFarEnd(sent.size()), sent) << "sent through Write";
}

INSTANTIATE_TEST_SUITE_P(Patterns, BytePassage,
                         testing::Values(PassageCase{"Ascending", Ascending},
                                         PassageCase{"Descending", Descending},
                                         PassageCase{"ControlCharacters", ControlCharacters},
                                         PassageCase{"FourRoundsScrambled", FourRoundsScrambled}),
                         CaseName());

// ---- bytes that came before the open ----

struct EarlyBytesCase {
  const char* name;
  bool cooked;  // the line as a port nobody set yet is: line editing, echo, CR made LF
  Bytes expected;
};

class BytesBeforeTheOpen : public testing::TestWithParam<EarlyBytesCase> {};

// On a cooked line DEL erased 'a' and CR became LF: not what the device sent. A line left raw
// held the device's own bytes.
TEST_P(BytesBeforeTheOpen, AreKeptOnlyWhereTheLineDidNotEditThem) {
  // Its own pseudo-terminal, not the fixture's, because the bytes must arrive before any device is
  // opened.
  testing_support::PtyPair pty;
  if (GetParam().cooked) CookLine(pty.masterFd());
  // 'a', DEL, 'b' and CR are sent while no device has the port open.
  pty.Send(Bytes{'a', 0x7F, 'b', '\r'});
  int error = 0;
  const std::unique_ptr<PortDevice> device = TestOpener()->Open(pty.portName(), error);
  ASSERT_NE(device, nullptr) << std::strerror(error);
  ASSERT_EQ(device->SetTimeouts(kWaitUpTo5s), 0);
  // A byte sent after the open marks where the bytes from before the open end.
  pty.Send(Bytes{'z'});
  const Bytes expected = [&] {
    Bytes all = GetParam().expected;
    all.push_back('z');
    return all;
  }();
  Bytes received(expected.size() + 4);
  uint32_t transferred = 0;
  // Asks for exactly the expected count. On the cooked line that is one byte, so the 'z' from
  // after the open must come first; on the raw line it is five.
  EXPECT_EQ(device->Read(received.data(), static_cast<uint32_t>(expected.size()), transferred), 0);
  received.resize(transferred);
  EXPECT_EQ(received, expected);
}

// Cooked expects nothing before 'z': the open drops all the edited input, not just what DEL
// erased.
INSTANTIATE_TEST_SUITE_P(Lines, BytesBeforeTheOpen,
                         testing::Values(EarlyBytesCase{"Cooked", true, {}},
                                         EarlyBytesCase{"Raw", false, {'a', 0x7F, 'b', '\r'}}),
                         CaseName());

// ---- line settings read back as applied ----

class TableRates : public TermiosDeviceTest, public testing::WithParamInterface<uint32_t> {};

// The whole block from GetState must equal the block that was set, not only its rate.
TEST_P(TableRates, ReadBackAsApplied) {
  const ControlBlock applied = Apply(GetParam(), 8, ONESTOPBIT, NOPARITY, 2);
  EXPECT_EQ(State(), applied);
}

// Rates from 100 to 256000; the block test adds 31250 as a typed rate outside this list.
INSTANTIATE_TEST_SUITE_P(Rates, TableRates,
                         testing::Values(100, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400,
                                         56000, 57600, 115200, 128000, 256000));

ControlBlock EveryKeptFieldSet(ControlBlock block) {
  using namespace dcb_flag;
  // Assigns the whole flag word, so any flag not named here is written as clear and must read back
  // clear too.
  block.flags = fParity | fDsrSensitivity | fTXContinueOnXoff | fErrorChar | fNull | fAbortOnError |
                fOutxDsrFlow | (DTR_CONTROL_HANDSHAKE << fDtrControlShift) |
                (RTS_CONTROL_TOGGLE << fRtsControlShift);
  // Limits and special characters that no opening choice sets; the device must keep them as
  // written.
  block.XonLim = 1234;
  block.XoffLim = 321;
  block.ErrorChar = '?';
  block.EofChar = 0x1A;
  block.EvtChar = '\n';
  block.XonChar = 0x01;
  block.XoffChar = 0x02;
  return block;
}

struct BlockCase {
  const char* name;
  ControlBlock (*make)(ControlBlock current);
};

class BlockReadBack : public TermiosDeviceTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(BlockReadBack, EveryFieldReadsBackAsWritten) {
  // A different setting first, so any field the next SetState fails to write keeps a value that
  // differs from `written`.
  Apply(57600, 6, TWOSTOPBITS, ODDPARITY, 1);  // something else first
  // Built from the current state, so fields the case does not set hold the port's own values.
  const ControlBlock written = GetParam().make(State());
  ASSERT_EQ(m_device->SetState(written), 0);
  EXPECT_EQ(State(), written);
}

// FiveEvenOneAndAHalf shows that 1.5 stop bits are accepted with 5 data bits. TypedRate writes
// 31250, a rate the table list above leaves out.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockReadBack,
    testing::Values(
        BlockCase{"Defaults", [](ControlBlock b) { return WithSettings(b, 9600, 8, 0, 0, 2); }},
        BlockCase{"NoFlowControl",
                  [](ControlBlock b) { return WithSettings(b, 4800, 8, 0, 0, 0); }},
        BlockCase{"XonXoff", [](ControlBlock b) { return WithSettings(b, 2400, 8, 0, 0, 1); }},
        BlockCase{"SevenMark", [](ControlBlock b) { return WithSettings(b, 9600, 7, 0, 3, 2); }},
        BlockCase{"EightSpaceTwo", [](ControlBlock b) { return WithSettings(b, 300, 8, 2, 4, 0); }},
        BlockCase{"FiveEvenOneAndAHalf",
                  [](ControlBlock b) { return WithSettings(b, 1200, 5, 1, 2, 2); }},
        BlockCase{"TypedRate", [](ControlBlock b) { return WithSettings(b, 31250, 8, 0, 0, 0); }},
        BlockCase{"KeptFields", [](ControlBlock b) { return EveryKeptFieldSet(b); }}),
    CaseName());

// The cooked line has XON/XOFF both ways and no RTS/CTS: a fresh port reports them as its own.
TEST_F(TermiosDeviceTest, AFreshPortIsRawAtTheDriversRateAndFlowControl) {
  // The rate is checked only as nonzero: a fresh port keeps the driver's own rate.
  const ControlBlock block = State();
  EXPECT_NE(block.BaudRate, 0u);
  EXPECT_TRUE(block.Has(dcb_flag::fBinary));
  // Xon/Xoff in both directions comes from the IXON and IXOFF that CookLine set.
  EXPECT_TRUE(block.Has(dcb_flag::fOutX) && block.Has(dcb_flag::fInX));
  EXPECT_FALSE(block.Has(dcb_flag::fOutxCtsFlow));
  EXPECT_EQ(block.DtrControl(), DTR_CONTROL_ENABLE);
  EXPECT_EQ(block.RtsControl(), RTS_CONTROL_ENABLE);
  EXPECT_EQ(block.XonChar, 0x11);
  EXPECT_EQ(block.XoffChar, 0x13);
}

struct RefusedCase {
  const char* name;
  void (*spoil)(ControlBlock&);
};

class RefusedBlock : public TermiosDeviceTest, public testing::WithParamInterface<RefusedCase> {};

// A refused block must change nothing: GetState after the failed SetState still equals the state
// applied before it.
TEST_P(RefusedBlock, FailsAndLeavesThePreviousState) {
  const ControlBlock before = Apply(19200, 7, TWOSTOPBITS, EVENPARITY, 1);
  ControlBlock refused = before;
  GetParam().spoil(refused);
  EXPECT_NE(m_device->SetState(refused), 0);
  EXPECT_EQ(State(), before);
}

// Each case spoils one field, or the pair of byte size and stop bits. 1.5 stop bits are refused
// with 8 data bits though accepted with 5, and 2 stop bits are refused with 5.
INSTANTIATE_TEST_SUITE_P(
    Blocks, RefusedBlock,
    testing::Values(RefusedCase{"RateZero", [](ControlBlock& b) { b.BaudRate = 0; }},
                    RefusedCase{"ByteSizeNine", [](ControlBlock& b) { b.ByteSize = 9; }},
                    RefusedCase{"ByteSizeFour", [](ControlBlock& b) { b.ByteSize = 4; }},
                    RefusedCase{"ParityFive", [](ControlBlock& b) { b.Parity = 5; }},
                    RefusedCase{"StopBitsThree", [](ControlBlock& b) { b.StopBits = 3; }},
                    RefusedCase{"OneAndAHalfWithEight",
                                [](ControlBlock& b) {
                                  b.ByteSize = 8;
                                  b.StopBits = ONE5STOPBITS;
                                }},
                    RefusedCase{"TwoWithFive",
                                [](ControlBlock& b) {
                                  b.ByteSize = 5;
                                  b.StopBits = TWOSTOPBITS;
                                }}),
    CaseName());

// ---- exclusive use and opening ----

TEST_F(TermiosDeviceTest, IsHeldExclusivelyUntilDestroyed) {
  int error = 0;
  // A second open in the same process fails with EBUSY while m_device holds the port.
  EXPECT_EQ(m_opener->Open(m_pty.portName(), error), nullptr);
  EXPECT_EQ(error, EBUSY);

  // A child process tries too, with an opener of its own, so the hold must reach beyond this
  // process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int childError = 0;
    const bool opened = TestOpener()->Open(m_pty.portName(), childError) != nullptr;
    // _exit skips the atexit handlers and static destructors the child shares with the test
    // runner. The exit code carries the child's errno, and 0 means it opened the port.
    _exit(opened ? 0 : childError);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), EBUSY) << "another process must not get the port";

  // Destroying the device releases the port, and the same opener can then open it again.
  m_device.reset();
  m_device = m_opener->Open(m_pty.portName(), error);
  EXPECT_NE(m_device, nullptr) << std::strerror(error);
}

struct OpenFailureCase {
  const char* portName;
  int error;
};

class OpenFailure : public testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailure, ReportsWhy) {
  const testing_support::TempDir devices;
  // A regular file whose text is checked after the failed open, to show the open did not write it.
  std::ofstream(devices / "plainfile") << "keep me";
  int error = 0;
  EXPECT_EQ(TestOpener(devices.path().string())->Open(GetParam().portName, error), nullptr);
  EXPECT_EQ(error, GetParam().error);
  std::ifstream kept(devices / "plainfile");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

// A missing name gives ENOENT, and a regular file gives ENOTTY. An empty name, an absolute path
// and names with .. give ENODEV.
INSTANTIATE_TEST_SUITE_P(Names, OpenFailure,
                         testing::Values(OpenFailureCase{"ttyMISSING", ENOENT},
                                         OpenFailureCase{"plainfile", ENOTTY},
                                         // Names that would leave the device folder.
                                         OpenFailureCase{"", ENODEV},
                                         OpenFailureCase{"/dev/null", ENODEV},
                                         OpenFailureCase{"../plainfile", ENODEV},
                                         OpenFailureCase{"pts/../../etc/passwd", ENODEV}));

// A device that is no terminal; the opener itself would refuse /dev/null as held by others.
TEST(OpenDeviceThatIsNoTerminal, FailsWithEnotty) {
  // Calls TermiosDevice::Open with a full path, without the opener, to reach its own terminal
  // check.
  std::unique_ptr<PortDevice> device;
  // The errno comes back as the result, and device stays empty.
  EXPECT_EQ(TermiosDevice::Open("/dev/null", device), ENOTTY);
  EXPECT_EQ(device, nullptr);
}

// ---- waits that other threads end ----

// Runs `operation` on a thread and hands back its result once it has ended.
template <typename Operation>
auto StartBlocking(Operation operation, pid_t& thread) {
  // The operation's thread sends its own thread id through `started` before running, so the caller
  // can watch that thread block.
  std::promise<pid_t> started;
  auto threadId = started.get_future();
  // `started` is captured by reference. That is sound because threadId.get() below waits for
  // set_value, and after set_value the thread no longer touches it.
  auto result = std::async(std::launch::async, [&started, operation] {
    started.set_value(testing_support::CurrentThreadId());
    return operation();
  });
  // Blocks until the thread is running and has sent its id.
  thread = threadId.get();
  // A future from std::async with launch::async waits for its thread when destroyed, so even a
  // failed test joins the thread.
  return result;
}

struct Outcome {
  int error;
  uint32_t value;  // events, or bytes transferred
};

// Starts a wait for events on another thread; `thread` names it.
std::future<Outcome> StartWaitEvent(PortDevice& device, pid_t& thread) {
  // The device is captured by reference and must outlive the wait.
  return StartBlocking(
      [&device] {
        Outcome outcome{};
        outcome.error = device.WaitEvent(outcome.value);
        return outcome;
      },
      thread);
}

struct WakeCase {
  const char* name;
  bool read;  // else WaitEvent
  void (*wake)(PortDevice&);
  int expectedError;
};

class EndingAWait : public TermiosDeviceTest, public testing::WithParamInterface<WakeCase> {};

TEST_P(EndingAWait, FromAnotherThreadEndsItAtOnce) {
  // EV_RXCHAR only, and no bytes are sent in the wait cases, so nothing but the waker can end
  // WaitEvent.
  ASSERT_EQ(m_device->SetEventMask(EV_RXCHAR), 0);
  ASSERT_EQ(m_device->SetTimeouts(CommTimeouts{}), 0);  // a read waits for its whole count
  const bool read = GetParam().read;
  if (read) m_pty.Send("abc");  // taken before the read blocks for the rest
  uint8_t buffer[16];
  PortDevice& device = *m_device;
  pid_t thread = 0;
  auto pending = StartBlocking(
      [&device, &buffer, read] {
        Outcome outcome{};
        outcome.error = read ? device.Read(buffer, sizeof buffer, outcome.value)
                             : device.WaitEvent(outcome.value);
        return outcome;
      },
      thread);
  // The waker runs only once the thread sits in poll, so it must interrupt a call that is already
  // blocked, not one yet to start.
  ASSERT_TRUE(testing_support::WaitUntilBlockedInPoll(thread));

  const auto start = SteadyClock::now();
  GetParam().wake(device);
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  // Far less than any timeout, so the wake itself ended the call.
  EXPECT_LT(SteadyClock::now() - start, 1s);
  const Outcome outcome = pending.get();
  EXPECT_EQ(outcome.error, GetParam().expectedError);
  EXPECT_EQ(outcome.value, read ? 3u : 0u) << "a read keeps what it had; a wait has no events";
}

// Changing the mask (to empty or to all events), Purge and CancelIo each end a wait with no error
// and no events. Purge and CancelIo end a read with ECANCELED, after it has taken its 3 bytes.
INSTANTIATE_TEST_SUITE_P(
    Wakers, EndingAWait,
    testing::Values(
        WakeCase{"EmptyMaskEndsWait", false, [](PortDevice& d) { d.SetEventMask(0); }, 0},
        WakeCase{"NewMaskEndsWait", false, [](PortDevice& d) { d.SetEventMask(kAllEvents); }, 0},
        WakeCase{"PurgeEndsWait", false, [](PortDevice& d) { d.Purge(); }, 0},
        WakeCase{"CancelIoEndsWait", false, [](PortDevice& d) { d.CancelIo(); }, 0},
        WakeCase{"PurgeEndsRead", true, [](PortDevice& d) { d.Purge(); }, ECANCELED},
        WakeCase{"CancelIoEndsRead", true, [](PortDevice& d) { d.CancelIo(); }, ECANCELED}),
    CaseName());

TEST_F(TermiosDeviceTest, AWaitOnAnEmptyMaskReturnsAtOnce) {
  ASSERT_EQ(m_device->SetEventMask(0), 0);
  // Bytes are waiting, yet with no events asked for, the wait returns 0 at once.
  m_pty.Send("data waiting");
  uint32_t events = 99;
  const auto start = SteadyClock::now();
  EXPECT_EQ(m_device->WaitEvent(events), 0);
  EXPECT_EQ(events, 0u);
  EXPECT_LT(SteadyClock::now() - start, 1s);
}

// Cancels and purges made while nothing waits must not be kept for the next wait. That wait must
// still block, and end only on real data.
TEST_F(TermiosDeviceTest, EarlierCancelsDoNotEndALaterWait) {
  uint32_t events = 0;
  ASSERT_EQ(m_device->WaitEvent(events), 0);  // an earlier wait, over at once (empty mask)
  m_device->CancelIo();
  m_device->Purge();
  ASSERT_EQ(m_device->SetEventMask(kAllEvents), 0);
  PortDevice& device = *m_device;
  pid_t thread = 0;
  auto pending = StartWaitEvent(device, thread);
  ASSERT_TRUE(testing_support::WaitUntilBlockedInPoll(thread)) << "the wait must block";
  m_pty.Send("x");
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  const Outcome outcome = pending.get();
  EXPECT_EQ(outcome.error, 0);
  EXPECT_EQ(outcome.value, EV_RXCHAR);
}

// ---- received data ----

TEST_F(TermiosDeviceTest, ArrivingBytesRaiseRxCharAndAreCounted) {
  ASSERT_EQ(m_device->SetEventMask(kAllEvents), 0);
  m_pty.Send("12345");
  uint32_t events = 0;
  ASSERT_EQ(m_device->WaitEvent(events), 0);
  EXPECT_EQ(events, EV_RXCHAR);
  // 99, so a ClearError that leaves errors unset fails. waiting counts the five bytes still unread
  // after the wait.
  uint32_t errors = 99, waiting = 0;
  ASSERT_EQ(m_device->ClearError(errors, waiting), 0);
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(waiting, 5u);
  uint32_t status = 99;
  EXPECT_EQ(m_device->GetModemStatus(status), 0) << "a pseudo-terminal has no modem lines";
  EXPECT_EQ(status, 0u);
}

TEST_F(TermiosDeviceTest, UnreadBytesDoNotEndAWaitForOtherEvents) {
  // The unread bytes stay readable throughout, so with EV_RXCHAR left out of the mask the wait
  // must block without reporting them.
  m_pty.Send("unread");
  ASSERT_EQ(m_device->SetEventMask(kAllEvents & ~EV_RXCHAR), 0);
  PortDevice& device = *m_device;
  pid_t thread = 0;
  auto pending = StartWaitEvent(device, thread);
  EXPECT_TRUE(testing_support::WaitUntilBlockedInPoll(thread)) << "must block, not spin";
  // Clearing the mask ends the wait with no events.
  device.SetEventMask(0);
  EXPECT_EQ(pending.get().value, 0u);
}

// ---- read timeouts ----

struct TimingCase {
  const char* name;
  CommTimeouts timeouts;
  const char* sent;
  uint32_t asked;
  uint32_t expected;
  std::chrono::milliseconds atLeast, below;
};

class ReadTiming : public TermiosDeviceTest, public testing::WithParamInterface<TimingCase> {};

// The timeouts are read interval, read multiplier, read constant, write multiplier and write
// constant. Each case bounds the time of the read from below and above.
TEST_P(ReadTiming, ReturnsWhenTheCountOrTheTimeIsReached) {
  const TimingCase& c = GetParam();
  ASSERT_EQ(m_device->SetTimeouts(c.timeouts), 0);
  m_pty.Send(c.sent);
  uint8_t buffer[64] = {};
  uint32_t transferred = 99;
  const auto start = SteadyClock::now();
  EXPECT_EQ(m_device->Read(buffer, c.asked, transferred), 0);
  const auto took = SteadyClock::now() - start;
  EXPECT_EQ(transferred, c.expected);
  // The bytes read must be the first `expected` bytes sent.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), transferred),
            std::string(c.sent).substr(0, c.expected));
  EXPECT_GE(took, c.atLeast);
  EXPECT_LT(took, c.below);
}

// A 300 ms constant returns 3 of 10 bytes after about 300 ms. 6 of 6 asked bytes return at once,
// though the constant is 5000. 100 ms times 3 asked bytes gives 300 ms with nothing sent. A
// MAXDWORD interval with zero multiplier and constant returns what is there. A MAXDWORD interval
// and multiplier with a constant return as soon as a byte is there, or after the constant with
// none.
INSTANTIATE_TEST_SUITE_P(
    Timeouts, ReadTiming,
    testing::Values(
        TimingCase{"ConstantEndsAShortRead", {0, 0, 300, 0, 0}, "abc", 10, 3, 250ms, 2s},
        TimingCase{"CountEndsALongWait", {0, 0, 5000, 0, 0}, "abcdef", 6, 6, 0ms, 2500ms},
        TimingCase{"MultiplierTimesCount", {0, 100, 0, 0, 0}, "", 3, 0, 250ms, 2s},
        TimingCase{"ReturnAtOnce", {MAXDWORD, 0, 0, 0, 0}, "ab", 10, 2, 0ms, 1s},
        TimingCase{
            "FirstBytesEndTheWait", {MAXDWORD, MAXDWORD, 5000, 0, 0}, "ab", 10, 2, 0ms, 2500ms},
        TimingCase{"NothingCameInTime", {MAXDWORD, MAXDWORD, 300, 0, 0}, "", 10, 0, 250ms, 2s}),
    CaseName());

TEST_F(TermiosDeviceTest, AWriteTheFarEndDoesNotTakeEndsAtItsTimeout) {
  // Only a write constant of 300 ms, and the far end never reads.
  ASSERT_EQ(m_device->SetTimeouts(CommTimeouts{0, 0, 0, 0, 300}), 0);
  // 4 << 20 is 4194304 bytes.
  const Bytes tooMuch(4 << 20, 'w');  // more than the line's buffers hold
  uint32_t transferred = 0;
  const auto start = SteadyClock::now();
  // Running out of time is no error: Write returns 0 with the part that went, more than none and
  // less than all.
  EXPECT_EQ(m_device->Write(tooMuch.data(), static_cast<uint32_t>(tooMuch.size()), transferred), 0);
  const auto took = SteadyClock::now() - start;
  EXPECT_GT(transferred, 0u);
  EXPECT_LT(transferred, tooMuch.size());
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 2s);
}

// ---- the far end goes away ----

TEST_F(TermiosDeviceTest, AFarEndThatIsGoneFailsEveryWaitPromptly) {
  ASSERT_EQ(m_device->SetEventMask(kAllEvents), 0);
  // Closing the master hangs up the port's side.
  m_pty.CloseMaster();
  const auto start = SteadyClock::now();
  // Five waits in a row, all within 1 s together, so a hung-up port never blocks a wait.
  for (int attempt = 0; attempt < 5; ++attempt) {
    uint32_t events = 99;
    EXPECT_NE(m_device->WaitEvent(events), 0);
    EXPECT_EQ(events, 0u);
  }
  EXPECT_LT(SteadyClock::now() - start, 1s);
  uint8_t byte;
  uint32_t transferred = 99;
  EXPECT_NE(m_device->Read(&byte, 1, transferred), 0);
  EXPECT_EQ(transferred, 0u);
  ControlBlock block;
  // Every call fails after the hang-up, not only the waits.
  EXPECT_NE(m_device->GetState(block), 0);
  uint32_t errors = 0, waiting = 0;
  EXPECT_NE(m_device->ClearError(errors, waiting), 0);
}

TEST_F(TermiosDeviceTest, APendingWaitFailsWhenTheFarEndGoes) {
  ASSERT_EQ(m_device->SetEventMask(kAllEvents), 0);
  PortDevice& device = *m_device;
  pid_t thread = 0;
  auto pending = StartWaitEvent(device, thread);
  // The wait is already blocked when the master goes, so the hang-up must wake it.
  ASSERT_TRUE(testing_support::WaitUntilBlockedInPoll(thread));
  m_pty.CloseMaster();
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_NE(pending.get().error, 0);
}

// ---- settings change while another thread waits and reads ----

TEST_F(TermiosDeviceTest, SettingsChangeSafelyWhileAnotherThreadReceives) {
  ApplyDefaults();
  // 300 ms constants, so a read ends even when fewer bytes came than it asked for.
  ASSERT_EQ(m_device->SetTimeouts(CommTimeouts{0, 0, 300, 0, 300}), 0);
  ASSERT_EQ(m_device->SetEventMask(kAllEvents), 0);
  const Bytes sent = FourRoundsScrambled();
  PortDevice& device = *m_device;
  // The receiver loops the way a port's reader does: it waits for an event, asks ClearError how
  // many bytes wait, and reads them. It stops when all bytes have come, when a call fails, or when
  // a wait ends with no events.
  auto receiver = std::async(std::launch::async, [&device, total = sent.size()] {
    Bytes received;
    uint32_t events = 0, errors = 0, waiting = 0;
    while (received.size() < total && device.WaitEvent(events) == 0 && events != 0) {
      if (device.ClearError(errors, waiting) != 0) break;
      // At least one byte, so Read is never asked for zero bytes when waiting was 0.
      Bytes chunk(std::max<uint32_t>(waiting, 1));
      uint32_t got = 0;
      device.Read(chunk.data(), static_cast<uint32_t>(chunk.size()), got);
      // Only the bytes Read reported are kept.
      received.insert(received.end(), chunk.begin(), chunk.begin() + got);
    }
    return received;
  });
  const uint32_t rates[] = {9600, 115200, 14400, 256000};
  for (size_t part = 0; part < 8; ++part) {
    // 128 bytes at a time; the eight parts make up the 1024 bytes of FourRoundsScrambled.
    m_pty.Send(Bytes(sent.begin() + part * 128, sent.begin() + (part + 1) * 128));
    // After each part the rate steps through four values and flow switches between hardware and
    // none, while the receiver may be inside a wait or a read.
    Apply(rates[part % 4], 8, ONESTOPBIT, NOPARITY, part % 2 == 0 ? 2 : 0);
    // A GetState between the changes, also while the receiver runs.
    State();
  }
  ASSERT_EQ(receiver.wait_for(10s), std::future_status::ready);
  // Every byte arrives exactly once and in order despite the eight changes.
  EXPECT_EQ(receiver.get(), sent);
}

}  // namespace
}  // namespace serial
