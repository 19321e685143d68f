// The command register's decode enables and the expansion ROM enable gate every window of a
// card on the machine's bus: a window whose decode is off reads all ones and drops writes.
#include <gtest/gtest.h>

#include "sim/machine.h"

namespace vorlex::sim {
namespace {

constexpr std::uint32_t kRomBase = 0xD0000000;
constexpr std::uint32_t kRegisterBase = 0xD8000000;
constexpr std::uint16_t kIoBase = 0xC000;
constexpr std::uint32_t kScratchRegister = 0x40;
constexpr std::uint32_t kPrivateIdPort = 0xE0;
constexpr std::uint8_t kDevFn = 0;
constexpr std::uint8_t kBus = 1;

MachineConfig oneAtiCard() {
    CardConfig card;
    card.vendor = kVendorAti;
    card.device = 0x5157;
    card.bus = kBus;
    card.boot = true;
    // Pairs of BAR index and base address; the tests reach the windows at these addresses without
    // programming the BARs first.
    card.bars = {{0, 0xC0000000}, {1, kIoBase}, {2, kRegisterBase}};
    card.romBase = kRomBase;
    card.flash = "SST39SF010";
    // Zero-filled contents make a decoded ROM read (0x00) distinguishable from a closed window
    // (0xFF).
    card.romContents.assign(0x20000, 0x00);
    card.privateId = 3;
    MachineConfig config;
    config.cards.push_back(card);
    return config;
}

// Replaces the whole command register, so a caller must name every decode that is to stay on.
void setCommand(Machine& m, std::uint16_t command) { m.configWrite(kBus, kDevFn, cfg::kCommand, 2, command); }

void enableRom(Machine& m, bool on) {
    // The four-byte write covers the address field too, so the base is written again along with
    // the enable bit.
    m.configWrite(kBus, kDevFn, cfg::kExpansionRom, 4, kRomBase | (on ? cfg::kRomDecodeEnable : 0));
}

TEST(DecodeGating, RomWindowNeedsMemoryDecodeAndItsOwnEnable) {
    Machine m(oneAtiCard());
    EXPECT_EQ(m.memoryRead(kRomBase, 1), 0xFFu) << "ROM decode off as firmware leaves it";
    enableRom(m, true);
    EXPECT_EQ(m.memoryRead(kRomBase, 1), 0x00u);
    // The ROM's own enable is still set here, so the all-ones read comes from memory decode alone;
    // the last step reverses the two.
    setCommand(m, cfg::kCommandIoSpace);
    EXPECT_EQ(m.memoryRead(kRomBase, 4), 0xFFFFFFFFu);
    setCommand(m, cfg::kCommandIoSpace | cfg::kCommandMemorySpace);
    enableRom(m, false);
    EXPECT_EQ(m.memoryRead(kRomBase, 1), 0xFFu);
}

TEST(DecodeGating, RegisterWriteWithMemoryDecodeOffIsDropped) {
    Machine m(oneAtiCard());
    m.memoryWrite(kRegisterBase + kScratchRegister, 4, 0x11111111);
    setCommand(m, cfg::kCommandIoSpace);
    EXPECT_EQ(m.memoryRead(kRegisterBase + kScratchRegister, 4), 0xFFFFFFFFu);
    // This write must be lost, not deferred: once decode is back on, the register still holds
    // 0x11111111 from before.
    m.memoryWrite(kRegisterBase + kScratchRegister, 4, 0x22222222);
    setCommand(m, cfg::kCommandIoSpace | cfg::kCommandMemorySpace);
    EXPECT_EQ(m.memoryRead(kRegisterBase + kScratchRegister, 4), 0x11111111u);
}

TEST(DecodeGating, IoRangeNeedsIoDecode) {
    Machine m(oneAtiCard());
    // The shift binds tighter than the mask, so this takes bits 16 to 19, where the configured
    // privateId of 3 appears.
    EXPECT_EQ(m.portRead(kIoBase + kPrivateIdPort, 4) >> 16 & 0xF, 3u);
    setCommand(m, cfg::kCommandMemorySpace);
    EXPECT_EQ(m.portRead(kIoBase + kPrivateIdPort, 4), 0xFFFFFFFFu);
}

TEST(DecodeGating, AbsentFunctionsReadAllOnes) {
    Machine m(oneAtiCard());
    // The card occupies function 0 only; an unanswered read gives ones across the width asked for,
    // four bytes here and two below.
    EXPECT_EQ(m.configRead(kBus, 1, cfg::kVendorId, 4), 0xFFFFFFFFu) << "function 1";
    EXPECT_EQ(m.configRead(kBus + 1, 0, cfg::kVendorId, 2), 0xFFFFu) << "empty bus";
}

}  // namespace
}  // namespace vorlex::sim
