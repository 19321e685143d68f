// The serial-EEPROM controller as the SPI part sees it: which frames each register and
// window access puts on the wire, what the window gives back, and how long it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_serial_part.h"
#include "sim/ati_seprom.h"
#include "sim/machine.h"

namespace vorlex::sim {
namespace {

using testing::RecordingSerialPart;
using Frame = RecordingSerialPart::Frame;

constexpr std::uint32_t kPrescale = 0x09000000;
// The operation must stay within the low 24 bits, since the prescale takes the top byte.
constexpr std::uint32_t op(std::uint32_t x) { return kPrescale | x; }
constexpr std::uint32_t kFirmwareCntl2 = 0x0000A5C3;  // low half the firmware left
// The instruction goes into bits 16 to 23 above the unchanged low half: 0xAB gives 0x00ABA5C3.
constexpr std::uint32_t instr(std::uint8_t x) {
    return (kFirmwareCntl2 & 0xFFFF) | static_cast<std::uint32_t>(x) << 16;
}
// Eight bits of 200 ns each.
constexpr std::uint64_t kByteNsAtPrescale9 = 1600;  // 5 MHz serial clock

// A part whose storage byte a is (a * 7) & 0xFF, with status 0x03 (busy, latch set) and
// the answer bytes 0x9D 0x7B after 0xAB and three more bytes.
std::uint8_t respond(const Frame& f) {
    // The frame holds the bytes sent so far, and the result is the part's answer to the next one.
    // Each answer therefore depends on the frame's length as well as its instruction.
    if (f.empty()) return 0xFF;
    switch (f[0]) {
    case 0x03:
        if (f.size() >= 4) {
            const std::uint32_t a = static_cast<std::uint32_t>(f[1]) << 16 | f[2] << 8 | f[3];
            // At four bytes the address is complete and the first data byte is due; every further
            // byte moves one address on.
            return static_cast<std::uint8_t>((a + f.size() - 4) * 7);
        }
        return 0xFF;
    case 0x05:
        return 0x03;
    case 0xAB:
        if (f.size() == 4) return 0x9D;
        if (f.size() == 5) return 0x7B;
        return 0xFF;
    default:
        return 0xFF;
    }
}

class SepromControllerTest : public ::testing::Test {
protected:
    SepromControllerTest() : part(respond), controller(part, machine) {
        // The preset stands for what the firmware left behind. Writing operation 0 then puts the
        // controller into read mode, where the tests start.
        controller.presetRegister(kSepromCntl2, kFirmwareCntl2);
        controller.writeRegister(kSepromCntl1, op(0));
    }

    // Lets the virtual clock run past any transfer.
    void idle() { machine.clock().advance(1000000); }

    // The controller is constructed from the two members above it, so the order of declaration
    // matters.
    Machine machine{MachineConfig{}};
    RecordingSerialPart part;
    AtiSepromController controller;
};

TEST_F(SepromControllerTest, ReadModeReadsEachByteWithReadInstruction) {
    EXPECT_EQ(controller.readWindow(0x1A2B3), static_cast<std::uint8_t>(0x1A2B3 * 7));
    EXPECT_EQ(controller.readWindow(0), 0);
    ASSERT_EQ(part.frames().size(), 2u);
    // The 24-bit address goes out high byte first, and the fifth byte is the one clocked while the
    // part answers. The part is released after each byte, so two reads make two frames.
    EXPECT_EQ(part.frames()[0], (Frame{0x03, 0x01, 0xA2, 0xB3, 0x00}));
    EXPECT_EQ(part.frames()[1], (Frame{0x03, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(part.selected());
    EXPECT_EQ(part.brokenFrames(), 0);
}

TEST_F(SepromControllerTest, ReadModeWriteProgramsOneByteAtItsOffset) {
    controller.writeWindow(0x0FFFF, 0x5A);
    ASSERT_EQ(part.frames().size(), 1u);
    // A write in read mode carries its own instruction 0x02 and full address, with no separate
    // write enable sent by the controller.
    EXPECT_EQ(part.frames()[0], (Frame{0x02, 0x00, 0xFF, 0xFF, 0x5A}));
}

struct KickCase {
    const char* name;
    std::uint32_t operation;
    std::uint8_t instruction;  // 0: the controller's own
    Frame expected;
};

class SepromKickTest : public SepromControllerTest,
                       public ::testing::WithParamInterface<KickCase> {};

TEST_P(SepromKickTest, KickSendsTheInstructionSelectedAtTheKick) {
    const KickCase& c = GetParam();
    // The instruction register is read at the kick, not when the operation word comes.
    controller.writeRegister(kSepromCntl1, op(c.operation));
    // Written after the operation word on purpose: a controller that latched the instruction with
    // the operation would send the old one.
    controller.writeRegister(kSepromCntl2, instr(c.instruction));
    controller.writeWindow(1, 0x77);  // only byte 0 kicks
    EXPECT_TRUE(part.frames().empty());
    controller.writeWindow(0, 0x00);
    ASSERT_EQ(part.frames().size(), 1u) << c.name;
    EXPECT_EQ(part.frames()[0], c.expected) << c.name;
}

// Instruction 0 leaves the choice to the operation: 0x01 sends 0x06, 0x02 sends 0x04 and 0x08
// sends 0x01. A nonzero instruction replaces that byte, but the operation still shapes the frame,
// so 0x08 adds a data byte and 0x01 with 0x62 sends 0x62 alone.
INSTANTIATE_TEST_SUITE_P(
    Operations, SepromKickTest,
    ::testing::Values(KickCase{"OwnWriteEnable", 0x01, 0x00, {0x06}},
                      KickCase{"OwnWriteDisable", 0x02, 0x00, {0x04}},
                      KickCase{"OwnStatusWrite", 0x08, 0x00, {0x01, 0x00}},
                      KickCase{"SelectedChipErase", 0x01, 0x62, {0x62}},
                      KickCase{"SelectedWriteDisable", 0x02, 0x04, {0x04}},
                      KickCase{"SelectedStatusWrite", 0x08, 0x01, {0x01, 0x00}}),
    [](const ::testing::TestParamInfo<KickCase>& p) { return std::string(p.param.name); });

TEST_F(SepromControllerTest, StatusWriteSendsTheByteWrittenToWindowByteZero) {
    controller.writeRegister(kSepromCntl1, op(0x08));
    controller.writeWindow(0, 0x8C);
    ASSERT_EQ(part.frames().size(), 1u);
    EXPECT_EQ(part.frames()[0], (Frame{0x01, 0x8C}));
}

TEST_F(SepromControllerTest, AnswerFrameOpensAtFirstReadOfByteZeroAfterTheOperationWord) {
    controller.writeRegister(kSepromCntl1, op(0x10));
    controller.writeRegister(kSepromCntl2, instr(0xAB));
    EXPECT_EQ(controller.readWindow(0), 0xFF);
    EXPECT_EQ(controller.readWindow(1), 0xFF);
    EXPECT_EQ(controller.readWindow(2), 0xFF);
    // Three answer bytes have passed by now, so the frame is four bytes long, which is where
    // respond gives 0x9D.
    EXPECT_EQ(controller.readWindow(3), 0x9D);
    EXPECT_EQ(controller.readWindow(4), 0x7B);
    EXPECT_EQ(controller.readWindow(0), 0xFF);  // the same frame: no new instruction
    EXPECT_TRUE(part.selected());
    // The frame stays open until the next operation word and is recorded only then. Six window
    // reads leave five answer bytes in it, because the second read of byte 0 clocks nothing.
    controller.writeRegister(kSepromCntl1, op(0));
    ASSERT_EQ(part.frames().size(), 1u);
    EXPECT_EQ(part.frames()[0], (Frame{0xAB, 0, 0, 0, 0, 0}));
}

TEST_F(SepromControllerTest, AnswerByteBeforeByteZeroReadsNothing) {
    controller.writeRegister(kSepromCntl1, op(0x10));
    controller.writeRegister(kSepromCntl2, instr(0x05));
    // Only byte 0 may open the frame, so this read gives 0xFF without selecting the part.
    EXPECT_EQ(controller.readWindow(3), 0xFF);
    EXPECT_FALSE(part.selected());
    EXPECT_EQ(controller.readWindow(0), 0x03);
    controller.writeRegister(kSepromCntl1, op(0x10));  // a new frame for every operation word
    EXPECT_EQ(controller.readWindow(0), 0x03);
    // Closes the second frame, which would otherwise be absent from the comparison.
    controller.writeRegister(kSepromCntl1, op(0));
    EXPECT_EQ(part.frames(), (std::vector<Frame>{{0x05, 0x00}, {0x05, 0x00}}));
}

TEST_F(SepromControllerTest, OwnStatusReadGivesBusyInBit7AndLatchInBit4) {
    controller.writeRegister(kSepromCntl1, op(0x10));
    // No instruction is selected, so the controller sends 0x05 itself and rearranges the answer:
    // busy moves from bit 0 to 7 and the latch from bit 1 to 4, making 0x80 | 0x10 = 0x90. With
    // 0x05 selected explicitly, the raw 0x03 comes back.
    EXPECT_EQ(controller.readWindow(0), 0x90);  // part status 0x03
    controller.writeRegister(kSepromCntl1, op(0));
    ASSERT_EQ(part.frames().size(), 1u);
    EXPECT_EQ(part.frames()[0], (Frame{0x05, 0x00}));
}

TEST_F(SepromControllerTest, WindowWriteUnderAnswerOperationDoesNothing) {
    controller.writeRegister(kSepromCntl1, op(0x10));
    controller.writeRegister(kSepromCntl2, instr(0x06));
    controller.writeWindow(0, 0);
    // Ends any frame the write might have opened, so that it would show up in the list.
    controller.writeRegister(kSepromCntl1, op(0));
    EXPECT_TRUE(part.frames().empty());
}

TEST_F(SepromControllerTest, PageOperationSendsAddressOfFirstByteAndExactlyLengthBytes) {
    controller.writeRegister(kSepromCntl2, instr(0x05));  // page operations ignore it
    // Bits 16 to 23 hold the length less one: 0x7F stands for 128 bytes.
    controller.writeRegister(kSepromCntl1, op(0x7F0200));
    // The address comes from the first window write, 0x180; later offsets are not sent.
    Frame expected{0x02, 0x00, 0x01, 0x80};
    for (std::uint32_t k = 0; k < 128; ++k) {
        controller.writeWindow(0x180 + k, static_cast<std::uint8_t>(k ^ 0x3C));
        expected.push_back(static_cast<std::uint8_t>(k ^ 0x3C));
    }
    controller.writeWindow(0x200, 0x11);  // past the page: dropped
    // The frame ended by itself at the 128th byte, with no new operation word needed.
    ASSERT_EQ(part.frames().size(), 1u);
    EXPECT_EQ(part.frames()[0], expected);
    EXPECT_FALSE(part.selected());
}

TEST_F(SepromControllerTest, PageLengthComesFromBits16To23) {
    controller.writeRegister(kSepromCntl1, op(0xFF0200));
    // One byte short of 0xFF + 1 = 256 the frame must still be open and the part selected.
    for (std::uint32_t k = 0; k < 255; ++k) controller.writeWindow(k, 0);
    EXPECT_TRUE(part.frames().empty());
    EXPECT_TRUE(part.selected());
    controller.writeWindow(255, 0);
    ASSERT_EQ(part.frames().size(), 1u);
    // Four bytes of instruction and address come before the data.
    EXPECT_EQ(part.frames()[0].size(), 4u + 256u);
}

TEST_F(SepromControllerTest, NewOperationWordEndsAnUnfinishedPage) {
    controller.writeRegister(kSepromCntl1, op(0x7F0200));
    controller.writeWindow(0, 1);
    controller.writeWindow(1, 2);
    controller.writeRegister(kSepromCntl1, op(0));
    ASSERT_EQ(part.frames().size(), 1u);
    // Only the two bytes written are sent; the rest of the 128 is not padded.
    EXPECT_EQ(part.frames()[0], (Frame{0x02, 0, 0, 0, 1, 2}));
}

TEST_F(SepromControllerTest, InstructionRegisterKeepsEveryBitWritten) {
    controller.writeRegister(kSepromCntl2, 0xFF15ABCD);
    EXPECT_EQ(controller.readRegister(kSepromCntl2), 0xFF15ABCDu);
}

TEST_F(SepromControllerTest, BusyFlagsReadOneForTheTransferTimeAtThePrescaledClock) {
    // No transfer may be under way, or the kick would not start at the time noted below.
    idle();
    controller.writeRegister(kSepromCntl1, op(0x01));
    const std::uint64_t kicked = machine.clock().nanoseconds();
    controller.writeWindow(0, 0);
    // The operation word reads back unchanged apart from the busy flags set in it.
    EXPECT_EQ(controller.readRegister(kSepromCntl1), op(0x01) | kSepromBusyFlags);
    machine.clock().advance(kByteNsAtPrescale9 - 1);
    // Still busy at 1599 ns; one nanosecond more clears the flags.
    EXPECT_EQ(controller.readRegister(kSepromCntl1) & kSepromBusyFlags, kSepromBusyFlags);
    machine.clock().advance(1);
    EXPECT_EQ(controller.readRegister(kSepromCntl1), op(0x01));
    // The clock moved only by the two advances, so neither the kick nor the register reads wait.
    EXPECT_EQ(machine.clock().nanoseconds(), kicked + kByteNsAtPrescale9);
}

TEST_F(SepromControllerTest, OperationWordDuringATransferWaitsForIt) {
    idle();
    controller.writeRegister(kSepromCntl1, op(0x08));
    const std::uint64_t kicked = machine.clock().nanoseconds();
    controller.writeWindow(0, 0);  // two bytes on the wire
    controller.writeRegister(kSepromCntl1, op(0));
    // The register write itself moves the clock to the end of the transfer: two bytes take 3200
    // ns.
    EXPECT_EQ(machine.clock().nanoseconds(), kicked + 2 * kByteNsAtPrescale9);
    EXPECT_EQ(controller.readRegister(kSepromCntl1) & kSepromBusyFlags, 0u);
}

TEST_F(SepromControllerTest, PrescaleSetsTheSerialClock) {
    idle();
    controller.writeRegister(kSepromCntl1, 0x00000000);  // prescale 0: 50 MHz
    const std::uint64_t before = machine.clock().nanoseconds();
    controller.readWindow(5);  // five bytes, waited for
    // Each bit takes 20 ns at 50 MHz, so a byte takes 160 ns. Instruction, three address bytes and
    // the data byte make 800 ns, against 8000 ns at prescale 9.
    EXPECT_EQ(machine.clock().nanoseconds() - before, 5u * 160u);
    controller.writeRegister(kSepromCntl1, op(0));
    const std::uint64_t slower = machine.clock().nanoseconds();
    controller.readWindow(5);
    EXPECT_EQ(machine.clock().nanoseconds() - slower, 5u * kByteNsAtPrescale9);
}

}  // namespace
}  // namespace vorlex::sim
