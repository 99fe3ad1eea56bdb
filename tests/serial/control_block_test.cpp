// The rules that turn line choices into control-block fields.
#include "serial/control_block.h"

#include <gtest/gtest.h>

#include <string>

#include "serial/line_settings.h"

namespace serial {
namespace {

// The six fields are tested only as this mask: every case below clears and sets bits inside it and
// must leave every bit outside it alone.
constexpr uint32_t kFlowFields = 0x333C;  // the six flow-control fields of the flag word

// One row of the flow table: the choice, and the bits ApplyFlowControl must clear and set in the
// flag word. In each row cleared | set equals kFlowFields, e.g. 0x232C | 0x1010 = 0x333C for
// choice 0.
struct FlowCase {
  uint8_t choice;
  uint32_t cleared;
  uint32_t set;
};

class FlowControlPattern : public testing::TestWithParam<FlowCase> {};

TEST_P(FlowControlPattern, ClearsAndSetsItsBitsAndKeepsEveryOtherBit) {
  const FlowCase c = GetParam();
  // An all-clear word shows that the set bits appear, and an all-set word shows that the cleared
  // bits go. The two mixed words show that neither result depends on what was there.
  for (uint32_t before : {0u, 0xFFFFFFFFu, 0x00004081u, 0x0000BEEFu}) {
    ControlBlock block;
    block.flags = before;
    ApplyFlowControl(block, c.choice);
    // The expected word is computed, not listed: for choice 0 and a starting word of 0 it is (0 &
    // ~0x232C) | 0x1010 = 0x1010.
    EXPECT_EQ(block.flags, (before & ~c.cleared) | c.set) << "flags before " << std::hex << before;
    // This holds even if a table row were wrong: no bit outside the six fields may move.
    EXPECT_EQ(block.flags & ~kFlowFields, before & ~kFlowFields);
  }
}

// Choice 2's cleared and set masks are choice 1's swapped, so the two choices put opposite values
// into the same bits.
INSTANTIATE_TEST_SUITE_P(Choices, FlowControlPattern,
                         testing::Values(FlowCase{0, 0x232C, 0x1010}, FlowCase{1, 0x202C, 0x1310},
                                         FlowCase{2, 0x1310, 0x202C}),
                         [](const testing::TestParamInfo<FlowCase>& flow) {
                           // Names the cases Choice0, Choice1 and Choice2, so a failure names its
                           // choice.
                           return "Choice" + std::to_string(flow.param.choice);
                         });

// A choice with no table row is not an error to ApplyFlowControl: the flag word comes back bit for
// bit.
TEST(FlowControl, ChoiceOutsideTheTableChangesNothing) {
  for (int choice : {3, 7, 255}) {
    ControlBlock block;
    block.flags = 0x1234ABCD;
    // ApplyFlowControl takes a uint8_t, so 255 is the largest choice it can be given.
    ApplyFlowControl(block, static_cast<uint8_t>(choice));
    EXPECT_EQ(block.flags, 0x1234ABCDu);
  }
}

// Choice 0 after choice 2 must undo what choice 2 set, not merely add its own bits.
TEST(FlowControl, HardwareToNoneRaisesDtrAndRtsAndDropsTheHandshakes) {
  ControlBlock block;
  block.flags = dcb_flag::fBinary | dcb_flag::fAbortOnError;
  ApplyFlowControl(block, 2);
  ApplyFlowControl(block, 0);
  EXPECT_FALSE(block.Has(dcb_flag::fOutxCtsFlow));
  EXPECT_FALSE(block.Has(dcb_flag::fOutxDsrFlow));
  EXPECT_EQ(block.DtrControl(), DTR_CONTROL_ENABLE);
  EXPECT_EQ(block.RtsControl(), RTS_CONTROL_ENABLE);
  // fBinary and fAbortOnError lie outside the flow fields and survive both calls.
  EXPECT_EQ(block.flags & ~kFlowFields, dcb_flag::fBinary | dcb_flag::fAbortOnError);
}

TEST(OpeningSettings, DefaultsGiveNineSixHundredEightNoneOneAndBothHandshakes) {
  const LineSettings defaults;
  ControlBlock block;
  // The stored choices are ints, while ApplyOpeningSettings wants bytes. ByteSizeOf turns the
  // data-bits index into a bit count (3 gives 8), and Low8 keeps the low byte of the other
  // choices.
  ApplyOpeningSettings(block, static_cast<uint32_t>(defaults.m_nBaudRate),
                       ByteSizeOf(defaults.m_nDataBits), Low8(defaults.m_nStopBits),
                       Low8(defaults.m_nParity), Low8(defaults.m_nFlowCtrl));
  EXPECT_EQ(block.BaudRate, 9600u);
  EXPECT_EQ(block.ByteSize, 8);
  EXPECT_EQ(block.Parity, NOPARITY);
  EXPECT_EQ(block.StopBits, ONESTOPBIT);
  EXPECT_TRUE(block.Has(dcb_flag::fOutxCtsFlow));
  EXPECT_TRUE(block.Has(dcb_flag::fOutxDsrFlow));
  EXPECT_EQ(block.DtrControl(), DTR_CONTROL_HANDSHAKE);
  EXPECT_EQ(block.RtsControl(), RTS_CONTROL_HANDSHAKE);
  // Hardware flow control leaves Xon/Xoff off in both directions.
  EXPECT_FALSE(block.Has(dcb_flag::fOutX));
  EXPECT_FALSE(block.Has(dcb_flag::fInX));
}

// Stop bits 3 and flow 3 have no table entry, so the block keeps what the port reported for them,
// while the other three fields are still written.
TEST(OpeningSettings, OutOfTableStopBitsAndFlowKeepThePortsOwnValues) {
  ControlBlock port;
  port.StopBits = TWOSTOPBITS;
  port.flags = 0x0000A5A5;
  // A copy, so the untouched original is there to compare against.
  ControlBlock block = port;
  ApplyOpeningSettings(block, 19200, 7, /*stopBits=*/3, /*parity=*/EVENPARITY, /*flow=*/3);
  EXPECT_EQ(block.StopBits, TWOSTOPBITS);
  EXPECT_EQ(block.flags, port.flags);
  EXPECT_EQ(block.BaudRate, 19200u);
  EXPECT_EQ(block.ByteSize, 7);
  EXPECT_EQ(block.Parity, EVENPARITY);
}

// ByteSizeOf(4) gives 9, and parity 9 lies past the parity table; both are written as given. Only
// SetState turns such values down, as RefusedBlock in the termios tests shows for a byte size of
// 9.
TEST(OpeningSettings, ByteSizeAndParityAreWrittenUnchecked) {
  ControlBlock block;
  ApplyOpeningSettings(block, 9600, ByteSizeOf(4), 0, /*parity=*/9, 2);
  EXPECT_EQ(block.ByteSize, 9);
  EXPECT_EQ(block.Parity, 9);
}

// Low8 wraps, so 258 keeps 2 and -1 becomes 255. ByteSizeOf keeps the low byte too, so 3 and 259
// both give 8.
TEST(LineSettings, OnlyTheLowEightBitsOfAStoredChoiceTravel) {
  EXPECT_EQ(Low8(256 + 2), 2);
  EXPECT_EQ(Low8(-1), 255);
  EXPECT_EQ(ByteSizeOf(3), 8);
  EXPECT_EQ(ByteSizeOf(256 + 3), 8);
}

// The display texts keep their own spelling, such as the comma in 1,5 and the single backslash in
// Xon\Xoff that the escaped literal spells.
TEST(LineSettings, TablesHoldTheTextsInListOrder) {
  EXPECT_EQ(g_szBaudRates.front(), "100");
  EXPECT_EQ(g_szBaudRates[kDefaultBaudIndex], "9600");
  EXPECT_EQ(g_szBaudRates.back(), "256000");
  EXPECT_EQ(g_szStopBits[1], "1,5");
  EXPECT_EQ(g_szFlowControls[1], "Xon\\Xoff");
  EXPECT_EQ(g_szParities[4], "Space");
  EXPECT_EQ(g_szDataBits[kDefaultDataBitsIndex], "8");
  EXPECT_EQ(g_szFlowControls[kDefaultFlowControlIndex], "Hardware");
}

// A change of an open port writes the fields that differ, each as its setter would, and
// leaves every other field as the port reported it.
struct LineChangeCase {
  const char* name;
  // The line the port moves to from the test's fixed 9600 8N1 hardware line; the fields after it
  // are what the block must hold afterwards.
  DeviceLine to;
  uint32_t baudRate;
  uint8_t byteSize, parity, stopBits;
  uint32_t flowFlags;
};

class LineChange : public testing::TestWithParam<LineChangeCase> {};

TEST_P(LineChange, WritesOnlyWhatDiffers) {
  const LineChangeCase& c = GetParam();
  const DeviceLine from{9600, 8, ONESTOPBIT, NOPARITY, 2};
  ControlBlock block;
  block.BaudRate = 1234;  // what the port reports, not what it was last given
  // The reported values all differ from `from`, so a field written needlessly would show up.
  // 0x4081 has no bit inside kFlowFields, which is why an unchanged flow expects 0.
  block.ByteSize = 7;
  block.Parity = ODDPARITY;
  block.StopBits = TWOSTOPBITS;
  block.flags = 0x4081;
  ApplyLineChange(block, from, c.to);
  EXPECT_EQ(block.BaudRate, c.baudRate);
  EXPECT_EQ(block.ByteSize, c.byteSize);
  EXPECT_EQ(block.Parity, c.parity);
  EXPECT_EQ(block.StopBits, c.stopBits);
  EXPECT_EQ(block.flags & kFlowFields, c.flowFlags);
  // Bits outside the flow fields keep the reported 0x4081 in every case.
  EXPECT_EQ(block.flags & ~kFlowFields, 0x4081u & ~kFlowFields);
}

// In Nothing, every field stays at the reported 1234, 7, ODDPARITY (1) and TWOSTOPBITS (2),
// although these differ from `from`: only a difference between from and to causes a write.
// FlowNone writes choice 0's 0x1010 into the clear flow fields, and flow 7 writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Fields, LineChange,
    testing::Values(
        LineChangeCase{"Nothing", {9600, 8, ONESTOPBIT, NOPARITY, 2}, 1234, 7, 1, 2, 0x0000},
        LineChangeCase{"BaudRate", {19200, 8, ONESTOPBIT, NOPARITY, 2}, 19200, 7, 1, 2, 0x0000},
        LineChangeCase{"ByteSize", {9600, 9, ONESTOPBIT, NOPARITY, 2}, 1234, 9, 1, 2, 0x0000},
        LineChangeCase{"ParityAsGiven", {9600, 8, ONESTOPBIT, 9, 2}, 1234, 7, 9, 2, 0x0000},
        LineChangeCase{"StopBitsAsGiven", {9600, 8, 3, NOPARITY, 2}, 1234, 7, 1, 3, 0x0000},
        LineChangeCase{"FlowNone", {9600, 8, ONESTOPBIT, NOPARITY, 0}, 1234, 7, 1, 2, 0x1010},
        LineChangeCase{"FlowOutsideTheTable", {9600, 8, ONESTOPBIT, NOPARITY, 7}, 1234, 7, 1, 2,
                       0x0000}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DeviceLine, IsTheOneConversionOfStoredChoices) {
  EXPECT_EQ(DeviceLineOf(LineSettings{}), (DeviceLine{9600, 8, ONESTOPBIT, NOPARITY, 2}));
  // Only the low eight bits of each stored int are used, so data bits 0x102 give 7 and flow -1
  // gives 255. DeviceLine lists stop bits before parity, while LineSettings stores parity first,
  // so parity 0x103 and stop bits 0x101 come out as 3 and 1.
  EXPECT_EQ(DeviceLineOf({256000, 0x102, 0x103, 0x101, -1}), (DeviceLine{256000, 7, 1, 3, 255}));
}

}  // namespace
}  // namespace serial
