// Where a card may be made to decode: the kernel's map of physical memory, and the
// configuration writes to BARs and the expansion ROM base register that the Linux platform
// lets through or drops.
#include <gtest/gtest.h>

#include <filesystem>

#include "linux_platform_fixture.h"
#include "platform/linux/iomem.h"

namespace vorlex::linuxhw {
namespace {

using testing::FakeFunction;
using testing::LinuxPlatformFixture;

// A PC with 3 GiB of RAM below 4 GiB and more above, the card on bus 1 behind a bridge,
// another card on bus 2 and a chipset function's range on bus 0.
const std::string kIomem =
    "00000000-00000fff : Reserved\n"
    "00001000-0009fbff : System RAM\n"
    "000a0000-000bffff : PCI Bus 0000:00\n"
    "000c0000-000c7fff : Video ROM\n"
    "000f0000-000fffff : Reserved\n"
    "  000f0000-000fffff : System ROM\n"
    "00100000-bfedffff : System RAM\n"
    "  01000000-01a00000 : Kernel code\n"
    "bfee0000-bfefffff : ACPI Tables\n"
    "c0000000-febfffff : PCI Bus 0000:00\n"
    "  c0000000-dfffffff : PCI Bus 0000:01\n"
    "    c0000000-c000ffff : 0000:01:00.0\n"
    "    d0100000-d010ffff : 0000:01:00.0\n"
    "    d8000000-dfffffff : 0000:01:00.0\n"
    "      d8000000-d82fffff : efifb\n"
    "  e0000000-e7ffffff : PCI Bus 0000:02\n"
    "    e0000000-e7ffffff : 0000:02:00.0\n"
    "  f0000000-f0003fff : 0000:00:1f.3\n"
    "fec00000-fec003ff : IOAPIC 0\n"
    "fee00000-fee00fff : Local APIC\n"
    "100000000-23fffffff : System RAM\n";

constexpr PciFunctionAddress kCardAddress{1, 0, 0};
const std::vector<std::uint64_t> kCardRangeStarts = {0xD8000000, 0xD0100000, 0xC0000000};

TEST(Iomem, ParsesTheNestingOfTheKernelsMap) {
    const auto map = parseIomem(kIomem);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->size(), 11u);
    const IomemEntry& buses = (*map)[7];
    EXPECT_EQ(buses.name, "PCI Bus 0000:00");
    EXPECT_EQ(buses.start, 0xC0000000u);
    EXPECT_EQ(buses.end, 0xFEBFFFFFu);
    ASSERT_EQ(buses.children.size(), 3u);
    EXPECT_EQ(buses.children[0].children.size(), 3u);
    EXPECT_EQ(buses.children[0].children[2].children[0].name, "efifb");
    EXPECT_EQ((*map)[10].start, 0x100000000u);
}

TEST(Iomem, AMapThatIsNotTheKernelsOrHidesItsAddressesIsNoMap) {
    EXPECT_FALSE(parseIomem("00000000-00000fff Reserved\n"));
    EXPECT_FALSE(parseIomem("00001000-00000fff : Backwards\n"));
    EXPECT_FALSE(parseIomem("  00000000-00000fff : Indented first\n"));
    EXPECT_FALSE(parseIomem("00000000-00000fff : Reserved\n    00000000-00000fff : Two levels down\n"));
    // What a process that is not root is shown.
    EXPECT_FALSE(parseIomem("00000000-00000000 : Reserved\n00000000-00000000 : System RAM\n"));
    EXPECT_FALSE(parseIomem(""));
}

struct WayCase {
    const char* what;
    std::uint64_t first;
    std::uint64_t last;
    const char* inTheWay;  // null: nothing is
};

const WayCase kWayCases[] = {
    {"the fixed frame buffer address over RAM", 0x80000000, 0x87FFFFFF, "System RAM"},
    {"the card's own frame buffer range", 0xD8000000, 0xDFFFFFFF, nullptr},
    {"free space in the card's own bus window", 0xC8000000, 0xC8FFFFFF, nullptr},
    {"the window of another bus", 0xE0000000, 0xE0FFFFFF, "PCI Bus 0000:02"},
    {"another device on the way to the card", 0xF0000000, 0xF0FFFFFF, "0000:00:1f.3"},
    {"the interrupt controller", 0xFEC00000, 0xFEC0FFFF, "IOAPIC 0"},
    {"the legacy video ROM", 0x000C0000, 0x000DFFFF, "Video ROM"},
    {"from firmware tables into the card's own ROM range", 0xBFEF0000, 0xC000FFFF, "ACPI Tables"},
    {"from the card's frame buffer into another bus", 0xDFFF0000, 0xE000FFFF, "PCI Bus 0000:02"},
    {"RAM above 4 GiB", 0x1D8000000, 0x1DFFFFFFF, "System RAM"},
    {"an address nobody was given", 0xFF000000, 0xFF0FFFFF, nullptr},
};

TEST(Iomem, TellsWhatARangeWouldCover) {
    const auto map = parseIomem(kIomem);
    ASSERT_TRUE(map);
    for (const WayCase& c : kWayCases) {
        const auto found = rangeInTheWay(*map, c.first, c.last, kCardAddress, kCardRangeStarts);
        if (c.inTheWay == nullptr) {
            EXPECT_FALSE(found) << c.what << ": " << found->name;
        } else {
            ASSERT_TRUE(found) << c.what;
            EXPECT_EQ(found->name, c.inTheWay) << c.what;
        }
    }
    // The bus windows are the card's way in only when it sits behind them.
    const auto other = rangeInTheWay(*map, 0xC8000000, 0xC8FFFFFF, {2, 0, 0}, {0xE0000000});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->name, "PCI Bus 0000:01");
}

// The card of the map above on a fake tree: frame buffer (BAR 0), I/O range (BAR 1),
// registers (BAR 2), expansion ROM; the host bridge beside it.
class PlacementTest : public ::testing::Test {
protected:
    static constexpr FakeFunction kCard{1, 0, 0};
    static constexpr FakeFunction kBridge{0, 0, 0};
    static constexpr std::uint32_t kFrameBuffer = 0xD8000000;
    static constexpr std::uint32_t kRegisters = 0xD0100000;
    static constexpr std::uint32_t kRom = 0xC0000000;

    void SetUp() override {
        auto& tree = fixture.tree;
        tree.addFunction(kBridge, 0x8086, 0x1237, 0x060000);
        tree.addDisplay(kCard, 0x1002, 0x5159, 0x02);
        tree.addMemoryBar(kCard, 0, kFrameBuffer, 0x8000000);
        tree.addIoBar(kCard, 1, 0xC000, 0x100);
        tree.addMemoryBar(kCard, 2, kRegisters, 0x10000);
        tree.addRom(kCard, kRom, 0x10000);
        tree.setIomem(kIomem);
    }

    std::uint32_t configDword(const FakeFunction& f, unsigned reg) const {
        const auto header = fixture.tree.config(f);
        return static_cast<std::uint32_t>(header[reg] | header[reg + 1] << 8 | header[reg + 2] << 16 |
                                          static_cast<std::uint32_t>(header[reg + 3]) << 24);
    }

    // Writes through the PCI BIOS interface (which reports nothing for a dropped write);
    // true when the register then holds the value. Every case writes a value the register
    // does not hold yet.
    bool write(Platform& platform, unsigned reg, int width, std::uint32_t value) {
        EXPECT_EQ(platform.pciWriteConfig(kCard.bus, 0, static_cast<std::uint8_t>(reg), width, value),
                  kPciSuccessful);
        const std::uint32_t after = configDword(kCard, reg & ~3u);
        const unsigned shift = 8 * (reg & 3u);
        const std::uint32_t mask = width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1) << shift;
        return (after & mask) == ((value << shift) & mask);
    }

    static std::string refusedLine(const std::string& what, const std::string& range, const std::string& over,
                                   const std::string& owner) {
        return "0000:01:00.0: " + what + " would cover " + range + ", over " + over +
               ", which the kernel has given to \"" + owner +
               "\"; the write is dropped and the card keeps its ranges";
    }

    LinuxPlatformFixture fixture;
};

TEST_F(PlacementTest, ABarOverRamIsRefusedWithTheRangeAndItsOwner) {
    auto platform = fixture.open();
    EXPECT_FALSE(write(*platform, 0x10, 4, 0x80000000));
    EXPECT_EQ(configDword(kCard, 0x10), kFrameBuffer);
    ASSERT_EQ(fixture.refusals.size(), 1u);
    EXPECT_EQ(fixture.refusals[0],
              refusedLine("BAR 0", "0x80000000-0x87ffffff", "0x00100000-0xbfedffff", "System RAM"));
    // The same refusal again says nothing more.
    EXPECT_FALSE(write(*platform, 0x10, 4, 0x80000000));
    EXPECT_EQ(fixture.refusals.size(), 1u);
}

TEST_F(PlacementTest, SizingAndPuttingBackTheValueFoundGoOut) {
    auto platform = fixture.open();
    for (const unsigned reg : {0x10u, 0x18u}) {
        const std::uint32_t found = configDword(kCard, reg);
        EXPECT_TRUE(write(*platform, reg, 4, 0xFFFFFFFF)) << reg;
        EXPECT_TRUE(write(*platform, reg, 4, found)) << reg;
    }
    EXPECT_TRUE(write(*platform, 0x30, 4, 0xFFFFF800));
    EXPECT_TRUE(write(*platform, 0x30, 4, kRom));
    EXPECT_TRUE(fixture.refusals.empty());
}

TEST_F(PlacementTest, TheRomBaseCountsOnlyWithItsDecoderOn) {
    auto platform = fixture.open();
    // Off, the ROM decodes nothing wherever its base points.
    EXPECT_TRUE(write(*platform, 0x30, 4, 0x80000000));
    // Switched on there with a byte write, it would decode over RAM.
    EXPECT_FALSE(write(*platform, 0x30, 1, 0x01));
    ASSERT_EQ(fixture.refusals.size(), 1u);
    EXPECT_EQ(fixture.refusals[0], refusedLine("the expansion ROM", "0x80000000-0x8000ffff",
                                               "0x00100000-0xbfedffff", "System RAM"));
    EXPECT_FALSE(write(*platform, 0x30, 4, 0x000C0001));
    EXPECT_EQ(fixture.refusals.back(), refusedLine("the expansion ROM", "0x000c0000-0x000cffff",
                                                   "0x000c0000-0x000c7fff", "Video ROM"));
    // At its own address, or over another range the kernel gave this card, it may decode.
    EXPECT_TRUE(write(*platform, 0x30, 4, kRom | 1));
    EXPECT_TRUE(write(*platform, 0x30, 4, kFrameBuffer | 1));
    EXPECT_EQ(fixture.refusals.size(), 2u);
}

// Every address bit of the ROM base set is a sizing write only with the decoder off: with it
// on, the ROM would answer at the top of the address space, over the firmware's own flash,
// whether the kernel's map shows anything there or not.
TEST_F(PlacementTest, TheRomDecoderOnWithEveryAddressBitSetIsNoSizingAndIsRefused) {
    struct Case {
        const char* what;
        int width;
        std::uint32_t value;
        const char* inRegister;  // the value the write would leave there
    };
    const Case cases[] = {
        {"all ones", 4, 0xFFFFFFFF, "0xffffffff"},
        {"the address bits and the enable bit", 4, 0xFFFFF801, "0xfffff801"},
        {"the enable bit alone, written after a sizing write", 1, 0x01, "0xfffff801"},
    };
    for (const Case& c : cases) {
        fixture.refusals.clear();
        auto platform = fixture.open();
        // The sizing write, with the decoder off, goes out.
        if (c.width == 1) {
            EXPECT_TRUE(write(*platform, 0x30, 4, 0xFFFFF800)) << c.what;
        }
        const std::uint32_t before = configDword(kCard, 0x30);
        EXPECT_FALSE(write(*platform, 0x30, c.width, c.value)) << c.what;
        EXPECT_EQ(configDword(kCard, 0x30), before) << c.what;
        ASSERT_EQ(fixture.refusals.size(), 1u) << c.what;
        EXPECT_EQ(fixture.refusals[0], std::string("0000:01:00.0: the expansion ROM would be switched on at the top of "
                                                   "the address space (") +
                                           c.inRegister +
                                           " in its base register: every address bit set with the decoder on, which "
                                           "no sizing write does); the write is dropped and the card keeps its ranges")
            << c.what;
        // As after any refusal, nothing of the card is mapped until the register is put back.
        EXPECT_EQ(platform->mapPhysical(kRegisters, 0x1000), nullptr) << c.what;
        EXPECT_TRUE(write(*platform, 0x30, 4, kRom)) << c.what;
        EXPECT_NE(platform->mapPhysical(kRegisters, 0x1000), nullptr) << c.what;
    }
    // The sizing writes themselves, the decoder off, go out without a word.
    auto platform = fixture.open();
    fixture.refusals.clear();
    EXPECT_TRUE(write(*platform, 0x30, 4, 0xFFFFFFFE));
    EXPECT_TRUE(write(*platform, 0x30, 4, 0xFFFFF800));
    EXPECT_TRUE(write(*platform, 0x30, 4, kRom | 1));
    EXPECT_TRUE(fixture.refusals.empty());
}

TEST_F(PlacementTest, ARangeWithinTheCardsOwnOrInFreeSpaceOfItsBusGoesOut) {
    auto platform = fixture.open();
    EXPECT_TRUE(write(*platform, 0x18, 4, kFrameBuffer + 0x100000));
    EXPECT_TRUE(write(*platform, 0x10, 4, 0xC8000000));
    EXPECT_TRUE(fixture.refusals.empty());
    EXPECT_FALSE(write(*platform, 0x10, 4, 0xE0000000));
    ASSERT_EQ(fixture.refusals.size(), 1u);
    EXPECT_EQ(fixture.refusals[0], refusedLine("BAR 0", "0xe0000000-0xe7ffffff", "0xe0000000-0xe7ffffff",
                                               "PCI Bus 0000:02"));
}

TEST_F(PlacementTest, AfterARefusalNothingIsPlacedOrMappedOnTheCardUntilItIsPutBack) {
    auto platform = fixture.open();
    EXPECT_FALSE(write(*platform, 0x10, 4, 0x80000000));
    // The ROM over the frame buffer's range would overlap the frame buffer still there.
    EXPECT_FALSE(write(*platform, 0x30, 4, kFrameBuffer | 1));
    EXPECT_EQ(platform->mapPhysical(kRegisters, 0x1000), nullptr);
    EXPECT_EQ(fixture.refusals.size(), 1u);
    EXPECT_TRUE(write(*platform, 0x10, 4, kFrameBuffer));
    EXPECT_NE(platform->mapPhysical(kRegisters, 0x1000), nullptr);
    EXPECT_TRUE(write(*platform, 0x30, 4, kFrameBuffer | 1));
    EXPECT_EQ(fixture.refusals.size(), 1u);
}

TEST_F(PlacementTest, ASixtyFourBitBarIsPlacedByBothItsHalves) {
    // BAR 0 a 64-bit prefetchable range; BAR 1 holds its upper half.
    fixture.tree.setConfig(kCard, 0x10, {0x0C, 0x00, 0x00, 0xD8, 0x00, 0x00, 0x00, 0x00});
    auto platform = fixture.open();
    EXPECT_FALSE(write(*platform, 0x14, 4, 0x00000001));
    ASSERT_EQ(fixture.refusals.size(), 1u);
    EXPECT_EQ(fixture.refusals[0], refusedLine("BAR 0", "0x1d8000000-0x1dfffffff", "0x100000000-0x23fffffff",
                                               "System RAM"));
    // Above the RAM nobody was given anything.
    EXPECT_TRUE(write(*platform, 0x14, 4, 0x00000010));
    EXPECT_TRUE(write(*platform, 0x10, 4, 0x8000000C));
    // Sizing both halves and putting them back.
    EXPECT_TRUE(write(*platform, 0x10, 4, 0xFFFFFFFF));
    EXPECT_TRUE(write(*platform, 0x14, 4, 0xFFFFFFFF));
    EXPECT_TRUE(write(*platform, 0x14, 4, 0));
    EXPECT_TRUE(write(*platform, 0x10, 4, 0xD800000C));
    // The low half alone, with the upper half 0, at address 0.
    EXPECT_FALSE(write(*platform, 0x10, 4, 0x0000000C));
    EXPECT_EQ(fixture.refusals.back(),
              refusedLine("BAR 0", "0x00000000-0x07ffffff", "0x00000000-0x00000fff", "Reserved"));
}

TEST_F(PlacementTest, WithoutTheKernelsMapOnlyTheCardsOwnRangesAreTaken) {
    std::filesystem::remove(fixture.tree.iomemFile());
    auto platform = fixture.open();
    EXPECT_TRUE(write(*platform, 0x30, 1, 0x01));
    EXPECT_FALSE(write(*platform, 0x10, 4, 0x80000000));
    ASSERT_EQ(fixture.refusals.size(), 1u);
    EXPECT_EQ(fixture.refusals[0],
              "0000:01:00.0: BAR 0 would cover 0x80000000-0x87ffffff, outside the ranges the kernel gave "
              "the card, and what lies there cannot be told: " +
                  fixture.tree.iomemFile() +
                  " cannot be read (No such file or directory); the write is dropped and the card keeps "
                  "its ranges");
}

TEST_F(PlacementTest, WritesReachOnlyTheDisplayControllersTheProgramDrives) {
    auto platform = fixture.open();
    const auto before = fixture.tree.config(kBridge);
    EXPECT_EQ(platform->pciWriteConfig(0, 0, 0x04, 2, 0x0000), kPciSuccessful);
    EXPECT_EQ(platform->pciWriteConfig(0, 0, 0x10, 4, 0x80000000), kPciSuccessful);
    EXPECT_EQ(fixture.tree.config(kBridge), before);
    ASSERT_EQ(fixture.refusals.size(), 1u);
    EXPECT_EQ(fixture.refusals[0],
              "0000:00:00.0 (vendor 0x8086, class 0x0600) is no ATI or NVIDIA display controller, the only "
              "devices vorlex works on: its configuration writes are dropped");
    // The card's command register is written as before.
    EXPECT_TRUE(write(*platform, 0x04, 2, 0x0003));
}

}  // namespace
}  // namespace vorlex::linuxhw
