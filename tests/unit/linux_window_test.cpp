// Physical windows through resource files and the memory device: offsets, widths, the part
// past a BAR, and the mappings that are refused.
#include <gtest/gtest.h>

#include "linux_platform_fixture.h"
#include "platform/linux/physical_window.h"

namespace vorlex::linuxhw {
namespace {

using testing::FakeFunction;
using testing::LinuxPlatformFixture;

// Bus 1, device 0, function 0: the same position appears as 0000:01:00.0 in the refusal lines and
// as bus 1 in the configuration calls.
constexpr FakeFunction kCard{1, 0, 0};
constexpr std::uint32_t kRegisters = 0xD0100000;
constexpr std::uint32_t kRegisterBytes = 0x10000;  // 64 KiB BAR
// Twice the size of the BAR and of the ROM, so offsets 0x10000 to 0x1FFFF of a window over either
// one have nothing behind them.
constexpr std::uint32_t kWindow = 0x20000;         // 128 KiB window
constexpr std::uint32_t kRomBase = 0xC0000000;
constexpr std::uint32_t kRomBytes = 0x10000;

// Each test gets a new fixture holding one card with a register BAR and an expansion ROM. A test
// first puts its own bytes, devices or drivers into the tree and only then opens the platform on
// it.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.tree.addDisplay(kCard, 0x1002, 0x5157, 0x02);
        // The file is longer than the BAR, so writes that must be dropped would show there.
        fixture.tree.addMemoryBar(kCard, 2, kRegisters, kRegisterBytes, 2 * kRegisterBytes);
        fixture.tree.addRom(kCard, kRomBase, kRomBytes);
    }
    LinuxPlatformFixture fixture;
};

TEST_F(WindowTest, AWindowInABarReachesItsResourceFileAtTheRightOffset) {
    // The window starts 0x100 into the BAR, so file offset 0x1E4 is window offset 0x1E4 - 0x100 =
    // 0xE4. The bytes stand low byte first: 78 56 34 12 reads as 0x12345678, and the byte at 0xE5
    // is 0x56.
    fixture.tree.writeResourceFile(kCard, 2, 0x1E4, {0x78, 0x56, 0x34, 0x12});
    auto platform = fixture.open();
    Window* regs = platform->mapPhysical(kRegisters + 0x100, 0x1000);
    ASSERT_NE(regs, nullptr);
    EXPECT_EQ(regs->read32(0xE4), 0x12345678u);
    EXPECT_EQ(regs->read8(0xE5), 0x56u);
    regs->write32(0x10, 0xCAFEF00D);
    regs->write8(0x20, 0x5A);
    // Writes take the same shift: window offset 0x10 lands at file offset 0x110, again low byte
    // first.
    EXPECT_EQ(fixture.tree.readResourceFile(kCard, 2, 0x110, 4),
              (std::vector<std::uint8_t>{0x0D, 0xF0, 0xFE, 0xCA}));
    EXPECT_EQ(fixture.tree.readResourceFile(kCard, 2, 0x120, 1), (std::vector<std::uint8_t>{0x5A}));
    EXPECT_EQ(regs->linearAddress(), kRegisters + 0x100);
    EXPECT_EQ(regs->size(), 0x1000u);
    EXPECT_TRUE(fixture.refusals.empty());
}

TEST_F(WindowTest, ThePartPastTheBarReadsAllOnesAndDropsWrites) {
    // These are the last four bytes the BAR holds, at 0xFFFC to 0xFFFF. They must still read as
    // stored, which pins the boundary from the inside, while offset 0x10000 pins it from the
    // outside.
    fixture.tree.writeResourceFile(kCard, 2, kRegisterBytes - 4, {1, 2, 3, 4});
    auto platform = fixture.open();
    Window* regs = platform->mapPhysical(kRegisters, kWindow);
    ASSERT_NE(regs, nullptr);
    EXPECT_EQ(regs->read32(kRegisterBytes - 4), 0x04030201u);
    EXPECT_EQ(regs->read8(kRegisterBytes), 0xFFu);
    EXPECT_EQ(regs->read32(kRegisterBytes), 0xFFFFFFFFu);
    EXPECT_EQ(regs->read8(kWindow - 1), 0xFFu);
    regs->write32(kRegisterBytes, 0);
    regs->write8(kRegisterBytes + 5, 0);
    EXPECT_EQ(fixture.tree.readResourceFile(kCard, 2, kRegisterBytes, 8),
              std::vector<std::uint8_t>(8, 0));  // untouched: the file past the BAR stays as it was
    // A 32-bit access straddling the end is past it as a whole.
    EXPECT_EQ(regs->read32(kRegisterBytes - 2), 0xFFFFFFFFu);
}

TEST_F(WindowTest, AMisalignedDwordIsNotOneBusCycleAndReadsAllOnes) {
    fixture.tree.writeResourceFile(kCard, 2, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    auto platform = fixture.open();
    Window* regs = platform->mapPhysical(kRegisters, 0x100);
    ASSERT_NE(regs, nullptr);
    // Served byte by byte, offset 1 would give 0x05040302. All ones shows that the access is not
    // split up, and the write at offset 2 must leave bytes 3 to 6 as they were.
    EXPECT_EQ(regs->read32(1), 0xFFFFFFFFu);
    regs->write32(2, 0);
    EXPECT_EQ(fixture.tree.readResourceFile(kCard, 2, 0, 8), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(WindowTest, TheExpansionRomComesFromTheMemoryDeviceAtItsPhysicalAddress) {
    fixture.tree.writeMemory(kRomBase, {0x55, 0xAA, 0x80});
    // The memory device does hold a byte here, so the 0xFF expected at window offset 0x10000 can
    // only come from the limit at the ROM's size, not from an empty device.
    fixture.tree.writeMemory(kRomBase + kRomBytes, {0x11});  // past the ROM: not reached
    auto platform = fixture.open();
    Window* rom = platform->mapPhysical(kRomBase, kWindow);
    ASSERT_NE(rom, nullptr);
    EXPECT_EQ(rom->read8(0), 0x55u);
    EXPECT_EQ(rom->read8(1), 0xAAu);
    EXPECT_EQ(rom->read8(2), 0x80u);
    EXPECT_EQ(rom->read8(kRomBytes), 0xFFu);
    // The ROM window passes writes on too: offset 0x10 ends up in the memory device at kRomBase +
    // 0x10.
    rom->write8(0x10, 0x42);
    EXPECT_EQ(fixture.tree.readMemory(kRomBase + 0x10, 1), (std::vector<std::uint8_t>{0x42}));
}

TEST_F(WindowTest, ARomMovedOntoTheBarIsReachedThroughTheMemoryDevice) {
    // Offset 0x30 of the configuration space is the expansion ROM base register. Low byte first,
    // the four bytes make 0xD0100001: base 0xD0100000 with the enable bit 0 set. BAR 2 and the ROM
    // now claim the same address, and the ROM must win, so the 0x55 comes from the memory device
    // and not from the BAR's resource file.
    fixture.tree.setConfig(kCard, 0x30, {0x01, 0x00, 0x10, 0xD0});  // kRegisters, decoding on
    fixture.tree.writeMemory(kRegisters, {0x55, 0xAA});
    auto platform = fixture.open();
    Window* rom = platform->mapPhysical(kRegisters, kWindow);
    ASSERT_NE(rom, nullptr);
    EXPECT_EQ(rom->read8(0), 0x55u);
    EXPECT_EQ(rom->read8(kRomBytes), 0xFFu);
}

TEST_F(WindowTest, TwoWindowsAreIndependent) {
    fixture.tree.writeResourceFile(kCard, 2, 0, {0x33});
    fixture.tree.writeMemory(kRomBase, {0x55});
    auto platform = fixture.open();
    Window* regs = platform->mapPhysical(kRegisters, kWindow);
    Window* rom = platform->mapPhysical(kRomBase, kWindow);
    ASSERT_NE(regs, nullptr);
    ASSERT_NE(rom, nullptr);
    EXPECT_TRUE(platform->unmapPhysical(rom));
    EXPECT_EQ(regs->read8(0), 0x33u);
    // Unmapping the same window again reports false and takes nothing else away: regs stays mapped
    // and is the one window still counted.
    EXPECT_FALSE(platform->unmapPhysical(rom));
    EXPECT_EQ(platform->liveWindows(), 1u);
}

TEST_F(WindowTest, AnAddressNoDeviceHoldsIsRefusedWithALine) {
    auto platform = fixture.open();
    EXPECT_EQ(platform->mapPhysical(0x000C0000, kWindow), nullptr);
    ASSERT_EQ(fixture.refusals.size(), 1u);
    // The line gives the address as eight hexadecimal digits in lower case, leading zeros
    // included.
    EXPECT_NE(fixture.refusals[0].find("0x000c0000"), std::string::npos) << fixture.refusals[0];
    // The address lies in the card's BAR, so it is the size of zero that is refused, with a line
    // of its own.
    EXPECT_EQ(platform->mapPhysical(kRegisters, 0), nullptr);
    EXPECT_EQ(fixture.refusals.size(), 2u);
}

// A disk controller beside the card, its registers and I/O range in its own resource files:
// the platform reaches neither, whatever address the program asks for.
TEST_F(WindowTest, AnotherDevicesRangesAreNeitherMappedNorReached) {
    constexpr FakeFunction kDisk{0, 0x1f, 2};
    constexpr std::uint32_t kDiskRegisters = 0xFEA85000;
    fixture.tree.addFunction(kDisk, 0x8086, 0x2922, 0x010601);
    fixture.tree.addMemoryBar(kDisk, 5, kDiskRegisters, 0x1000);
    fixture.tree.addIoBar(kDisk, 4, 0xD000, 0x20);
    // A byte that is neither 0xFF nor 0 lets both checks bite: a read that got through would give
    // 0x5A, and a write that got through would leave 0.
    fixture.tree.writeResourceFile(kDisk, 4, 0, {0x5A});
    auto platform = fixture.open();
    EXPECT_EQ(platform->mapPhysical(kDiskRegisters, 0x100), nullptr);
    EXPECT_EQ(platform->in8(0xD000), 0xFFu);
    platform->out8(0xD000, 0);
    EXPECT_EQ(fixture.tree.readResourceFile(kDisk, 4, 0, 1), (std::vector<std::uint8_t>{0x5A}));
    const std::string notDriven =
        "0000:00:1f.2 (vendor 0x8086, class 0x0106) is no ATI or NVIDIA display controller, the only "
        "devices vorlex works on: ";
    // The whole list is compared, in order. The port is both read and written but gives a single
    // line, and the class is shown by its upper 16 bits, 0x010601 as 0x0106.
    const std::vector<std::string> expected{notDriven + "its range at 0xfea85000 is not mapped",
                                            notDriven + "its port 0xd000 reads all ones and is never written"};
    EXPECT_EQ(fixture.refusals, expected);
    // The card itself is still reached.
    EXPECT_NE(platform->mapPhysical(kRegisters, kRegisterBytes), nullptr);
}

TEST_F(WindowTest, ACardADriverHoldsIsNeitherMappedNorWritten) {
    fixture.tree.bindDriver(kCard, "amdgpu");
    // Taken before the platform opens, so the comparison at the end covers opening as well as the
    // dropped write.
    const auto before = fixture.tree.config(kCard);
    auto platform = fixture.open();
    EXPECT_EQ(platform->mapPhysical(kRegisters, kWindow), nullptr);
    ASSERT_EQ(fixture.refusals.size(), 1u);
    EXPECT_EQ(fixture.refusals[0],
              "0000:01:00.0 is held by the kernel driver \"amdgpu\", and flashing beside a live "
              "driver can crash the machine or the card, so vorlex leaves it alone; stop what "
              "uses the card (desktop, console), unbind it with 'echo 0000:01:00.0 > " +
                  fixture.tree.pciRoot() + "/drivers/amdgpu/unbind' and run vorlex again");
    EXPECT_EQ(platform->mapPhysical(kRomBase, kWindow), nullptr);
    EXPECT_EQ(fixture.refusals.size(), 2u);
    // Configuration writes are dropped, reads still answer.
    EXPECT_EQ(platform->pciWriteConfig(1, 0, 0x30, 4, 0xD0100001), kPciSuccessful);
    std::uint32_t vendor = 0;
    EXPECT_EQ(platform->pciReadConfig(1, 0, 0, 2, vendor), kPciSuccessful);
    EXPECT_EQ(vendor, 0x1002u);
    EXPECT_EQ(fixture.tree.config(kCard), before);
}

TEST_F(WindowTest, TheStubDriverHoldsNothing) {
    // A driver name alone does not block the card: with this one bound, the mapping refused under
    // amdgpu succeeds and no line is given.
    fixture.tree.bindDriver(kCard, "pci-stub");
    auto platform = fixture.open();
    EXPECT_NE(platform->mapPhysical(kRegisters, kWindow), nullptr);
    EXPECT_TRUE(fixture.refusals.empty());
}

}  // namespace
}  // namespace vorlex::linuxhw
