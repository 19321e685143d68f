// Finding and mapping the card, and the host clock register around a command, against a
// platform whose PCI answers and register window the test sets.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "nv/nv_device_table.h"
#include "nv/nv_pci.h"
#include "nv/pelquin.h"
#include "platform/platform.h"

namespace vorlex {
namespace {

// A register window that records every 32-bit write.
class RecordingWindow : public Window {
public:
    // read32 goes through operator[], so a register the test has not set reads as 0, and a test
    // presets one by assigning it here before the call.
    std::map<std::uint32_t, std::uint32_t> regs;
    // Writes in call order with the value as it was asked for. Where regs keeps something else, as
    // for kNvPromEnable, this list still shows the original value.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    std::uint32_t base = 0;

    std::uint8_t read8(std::uint32_t) override { return 0; }
    void write8(std::uint32_t, std::uint8_t) override {}
    std::uint32_t read32(std::uint32_t offset) override { return regs[offset]; }
    void write32(std::uint32_t offset, std::uint32_t value) override {
        writes.emplace_back(offset, value);
        regs[offset] = value;
        // The PROM window shows nothing, so every ROM command fails after mapping; the enable
        // register reads back stuck so that the command fails early.
        if (offset == kNvPromEnable) regs[offset] = 1;
    }
    std::uint32_t linearAddress() const override { return base; }
    std::uint32_t size() const override { return kNvRegisterWindowSize; }
};

// busDevFn holds the bus in the high byte and devfn in the low one, so 0x0305 is bus 3, devfn 5.
// command is the whole dword at configuration offset 4, with the PCI status word in its upper
// half. The default 0x0004 leaves memory decoding, bit 1, off, so a test can see it being switched
// on.
struct Card {
    std::uint16_t device;
    std::uint16_t busDevFn;
    std::uint32_t bar0;
    std::uint32_t command = 0x0004;
};

class NvPlatform : public Platform {
public:
    std::vector<Card> cards;
    std::uint8_t readStatus = kPciSuccessful;
    // Compared with the position in configLog, which counts from 0 and includes writes: after two
    // reads and one write, the next read is number 3. The default -1 matches no position.
    int failReadAt = -1;  // the n-th configuration read fails
    bool refuseMapping = false;
    // One entry per configuration access, reads and writes mixed, with the register as a decimal
    // byte offset and the width in bytes, such as "read 6/2".
    std::vector<std::string> configLog;
    RecordingWindow window;
    std::uint32_t mappedAt = 0;
    std::string console;
    std::vector<unsigned> tones;

    // Returns nullptr when no card sits at that address; the configuration calls then read zeros
    // and drop the write.
    Card* card(std::uint8_t bus, std::uint8_t devfn) {
        for (Card& c : cards)
            if (c.busDevFn == (bus << 8 | devfn)) return &c;
        return nullptr;
    }
    // Cards are searched in list order, and index counts only those with the same id. With two
    // 0x0322 cards and index 1, the first compares 0 with 1 and is passed over, the second
    // compares 1 with 1 and is returned. busDevFn is left alone when nothing matches.
    std::uint8_t pciFindDevice(std::uint16_t deviceId, std::uint16_t vendorId, std::uint16_t index,
                               std::uint16_t& busDevFn) override {
        int seen = 0;
        for (const Card& c : cards) {
            if (vendorId == 0x10DE && c.device == deviceId && seen++ == index) {
                busDevFn = c.busDevFn;
                return kPciSuccessful;
            }
        }
        return kPciDeviceNotFound;
    }
    // The access is logged before the failure test, so a failing read still takes a place in
    // configLog. It returns without touching value, so a caller that ignores the status works on
    // whatever it held before.
    std::uint8_t pciReadConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                               std::uint32_t& value) override {
        configLog.push_back("read " + std::to_string(reg) + "/" + std::to_string(width));
        if (static_cast<int>(configLog.size()) - 1 == failReadAt) return kPciBadRegisterNumber;
        Card* c = card(bus, devfn);
        // Only the dwords at offsets 4 (command and status) and 0x10 (first base address) carry
        // data; the rest read as 0.
        const std::uint32_t dwords[] = {0, c ? c->command : 0, 0, 0, c ? c->bar0 : 0};
        const std::uint32_t dword = reg / 4 < 5 ? dwords[reg / 4] : 0;
        // The shift picks the part of the dword that reg points at. For a command dword of
        // 0x02B00007, a two-byte read at 6 shifts by 16 and gives 0x02B0, and one at 4 gives
        // 0x0007.
        value = (dword >> (8 * (reg % 4))) & (width == 2 ? 0xFFFF : 0xFFFFFFFF);
        return readStatus;
    }
    std::uint8_t pciWriteConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                                std::uint32_t value) override {
        configLog.push_back("write " + std::to_string(reg) + "/" + std::to_string(width) + "=" + std::to_string(value));
        // Only a 16-bit write to offset 4 changes the card; other writes are logged and still
        // report success.
        if (Card* c = card(bus, devfn); c && reg == 4 && width == 2) c->command = value;
        return kPciSuccessful;
    }
    std::uint8_t in8(std::uint16_t) override { return 0; }
    std::uint16_t in16(std::uint16_t) override { return 0; }
    std::uint32_t in32(std::uint16_t) override { return 0; }
    void out8(std::uint16_t, std::uint8_t) override {}
    void out16(std::uint16_t, std::uint16_t) override {}
    void out32(std::uint16_t, std::uint32_t) override {}
    // A refusal returns before mappedAt is set, so mappedAt == 0 in the tests means that no
    // mapping was granted. Each granted request hands out the same window, so register contents
    // and recorded writes carry over from one mapping to the next.
    Window* mapPhysical(std::uint32_t physical, std::uint32_t) override {
        if (refuseMapping) return nullptr;
        mappedAt = physical;
        window.base = physical;
        return &window;
    }
    bool unmapPhysical(Window*) override { return true; }
    void setDirectAddressing(bool) override {}
    std::uint32_t biosTicks() override { return 0; }
    void delayMilliseconds(unsigned) override {}
    void videoWriteChar(char, std::uint8_t) override {}
    void videoGetCursor(std::uint8_t& r, std::uint8_t& c) override { r = c = 0; }
    void videoSetCursor(std::uint8_t, std::uint8_t) override {}
    int readKey() override { return 0; }
    int readKeyEcho() override { return 0; }
    bool keyWaiting() override { return false; }
    void speakerTone(unsigned hertz) override { tones.push_back(hertz); }
    void consoleWrite(std::string_view text) override { console += text; }
    void consoleFlush() override {}
    bool interruptPending() override { return false; }
};

class MapNv : public ::testing::Test {
protected:
    MapNv() : run(platform) {}
    // Declared before run because members are built in declaration order and run is constructed
    // from platform.
    NvPlatform platform;
    vorlex::Run run;
    // Starting values that the expected results do not use, so a match shows that mapNV filled
    // them in.
    WORD chip = 0;
    short index = -1;
};

TEST_F(MapNv, TableOrderDecidesBetweenTwoCardsNotBusOrder) {
    // The 0x0322 card comes first both in the list and by bus number, yet 0x0040 must win: the
    // search tries one table id after another, not one slot after another.
    platform.cards = {{0x0322, 0x0100, 0xD0000000}, {0x0040, 0x0200, 0xE0000000}};
    ASSERT_EQ(mapNV(run, &chip, &index), NVBOOL_True);
    EXPECT_EQ(chip, 0x0040);
    EXPECT_EQ(index, 13) << "after the four placeholders and the nine TNT rows";
    EXPECT_EQ(platform.mappedAt, 0xE0000000u);
    // 0x0004 | 0x0002 gives 0x0006.
    EXPECT_EQ(platform.cards[1].command, 0x0006u) << "memory decoding switched on, the rest kept";
    EXPECT_EQ(platform.console, "NV PCI base address: 0xe0000000.\n");
}

TEST_F(MapNv, SecondInstanceOfTheSameId) {
    platform.cards = {{0x0322, 0x0100, 0xD0000000}, {0x0322, 0x0200, 0xE0000000}};
    // nIndex counts from 0, so 1 asks for the second card with the same id.
    run.nv.nIndex = 1;
    ASSERT_EQ(mapNV(run, &chip, &index), NVBOOL_True);
    EXPECT_EQ(platform.mappedAt, 0xE0000000u);
}

TEST_F(MapNv, SecondInstanceMissingListsTheSupportedChips) {
    platform.cards = {{0x0322, 0x0100, 0xD0000000}, {0x0040, 0x0200, 0xE0000000}};
    // Two cards are present, but neither id occurs twice. Since the index counts within one id and
    // not over the cards found, the search fails.
    run.nv.nIndex = 1;
    EXPECT_EQ(mapNV(run, &chip, &index), NVBOOL_False);
    // rfind with start position 0 can match only at the beginning, so this checks that the console
    // text starts with the heading.
    EXPECT_EQ(platform.console.rfind("\nSupported device not found. Supported devices are:\n", 0), 0u);
    EXPECT_NE(platform.console.find("NV34 (GeForce FX Go5200 32M/64M) (PCI ID=0x328)\n"), std::string::npos);
    EXPECT_NE(platform.console.find("    NV40 (040h) (PCI ID=0x40)\n"), std::string::npos);
    EXPECT_EQ(platform.console.find("TNT2(Unk)"), std::string::npos);
    EXPECT_EQ(platform.mappedAt, 0u);
}

TEST_F(MapNv, PromAccessBitWrittenOnlyWhenClear) {
    platform.cards = {{0x0322, 0x0100, 0xD0000000}};
    // Bit 20 is clear in 0x00000011, so the mapping must write the old value with that bit added:
    // 0x00000011 | 0x00100000 = 0x00100011.
    platform.window.regs[kNvRegEnable] = 0x00000011;
    ASSERT_EQ(mapNV(run, &chip, &index), NVBOOL_True);
    ASSERT_EQ(platform.window.writes.size(), 1u);
    EXPECT_EQ(platform.window.writes[0], std::make_pair(kNvRegEnable, 0x00100011u));

    // The window kept the value written by the first mapping, so the second one finds bit 20 set
    // and has nothing to write.
    platform.window.writes.clear();
    ASSERT_EQ(mapNV(run, &chip, &index), NVBOOL_True);
    EXPECT_TRUE(platform.window.writes.empty());
}

TEST_F(MapNv, BarFlagBitsAreNotPartOfTheAddress) {
    // The low four bits of a memory base address register are flags, so 0xD0000008 must be mapped
    // at 0xD0000000.
    platform.cards = {{0x0322, 0x0100, 0xD0000008}};  // prefetchable memory BAR
    ASSERT_EQ(mapNV(run, &chip, &index), NVBOOL_True);
    EXPECT_EQ(platform.mappedAt, 0xD0000000u);
}

TEST_F(MapNv, FailedConfigurationReadsAreNeverUsed) {
    // The accesses run in this order: 0 and 1 read the low and high word of the command dword, 2
    // writes the command, 3 reads the low word of the base address. A failure at 0 or 1 must
    // therefore leave the command as it was, while at 3 it has already changed.
    struct Case { int failAt; const char* console; bool commandWritten; } cases[] = {
        {0, "Reading PCI config lsw failed\n", false},
        {1, "Reading PCI config msw failed\n", false},
        {3, "Reading PCI config lsw failed\n", true},  // the base address register, after the write
    };
    for (const auto& c : cases) {
        // A fresh platform per case, because failAt counts from the start of configLog and the
        // command must begin at 0x0004 again.
        NvPlatform p;
        p.cards = {{0x0322, 0x0100, 0xD0000000}};
        p.failReadAt = c.failAt;
        vorlex::Run r(p);
        EXPECT_EQ(mapNV(r, &chip, &index), NVBOOL_False);
        EXPECT_EQ(p.console, std::string(c.console) +
                                 "Cannot read the PCI configuration of NV34 (GeForce FX 5200) with PCI ID=0x322.\n");
        EXPECT_EQ(p.cards[0].command != 0x0004, c.commandWritten);
        EXPECT_EQ(p.mappedAt, 0u);
    }
}

TEST_F(MapNv, RefusedMapping) {
    platform.cards = {{0x0328, 0x0100, 0xD0000000}};
    platform.refuseMapping = true;
    EXPECT_EQ(mapNV(run, &chip, &index), NVBOOL_False);
    EXPECT_EQ(platform.console, "mapping physical address failed\n"
                                "Cannot map NV34 (GeForce FX Go5200 32M/64M) with PCI ID=0x328.\n");
}

TEST_F(MapNv, ChipLine) {
    // The argument is a row of the device table, not a PCI id. No card is set up here, so the line
    // has to come from the table alone.
    display_PCI_device_info(run, 4);
    // Looks the row up by id so that the test does not depend on where 0x0328 stands in the table.
    for (std::size_t i = 0; i < device.size(); ++i)
        if (device[i].devID == 0x0328) display_PCI_device_info(run, static_cast<short>(i));
    EXPECT_EQ(platform.console, "Chip name=TNT, VendorID=0x10DE, DeviceID=0x20\n"
                                "Chip name=NV34 (GeForce FX Go5200 32M/64M), VendorID=0x10DE, DeviceID=0x328\n");
}

TEST_F(MapNv, ConfigWordHelpers) {
    platform.cards = {{0x0322, 0x0305, 0xD0000000, 0x02B00007}};
    // The register argument counts dwords, so 1 means byte offset 4. The value is put together
    // from two 16-bit reads, low word first: 0x0007 at 4 and 0x02B0 at 6.
    EXPECT_EQ(PCI_read_config_reg(run, 0x0305, 1), 0x02B00007);
    // Only the low word goes out: 0x12340006 is written as 6 at offset 4, and the status word at
    // offset 6 is not written.
    PCI_write_config_word(run, 0x0305, 1, 0x12340006);
    EXPECT_EQ(platform.configLog, (std::vector<std::string>{"read 4/2", "read 6/2", "write 4/2=6"}));
}

// ---- the host clock register around a command ----

TEST_F(MapNv, HostClockRestoredAfterAFailingCommand) {
    platform.cards = {{0x0322, 0x0100, 0xD0000000}};
    // The command runs with bits 28 and 29 cleared, which turns 0xF0001234 into 0xC0001234; the
    // second write puts the saved value back although the command failed.
    platform.window.regs[kRegHostClock] = 0xF0001234;
    run.app.host_clk_override_flag = 1;
    EXPECT_EQ(pelquin(run, {"vrx", "-c"}), 1);  // the PROM pins cannot be enabled
    std::vector<std::uint32_t> hostClockWrites;
    // Other registers are written during the run as well, so only the host clock writes are picked
    // out, in order.
    for (const auto& [offset, value] : platform.window.writes)
        if (offset == kRegHostClock) hostClockWrites.push_back(value);
    EXPECT_EQ(hostClockWrites, (std::vector<std::uint32_t>{0xC0001234, 0xF0001234}));
    EXPECT_EQ(platform.window.regs[kRegHostClock], 0xF0001234u);
    EXPECT_NE(platform.console.find("Error: accessing EEPROM\n"), std::string::npos);
    // The failure is signalled by two beeps of 4000 Hz, each ended by a tone of 0.
    EXPECT_EQ(platform.tones, (std::vector<unsigned>{4000, 0, 4000, 0}));
}

TEST_F(MapNv, HostClockUntouchedWithoutTheOverrideFlag) {
    platform.cards = {{0x0322, 0x0100, 0xD0000000}};
    platform.window.regs[kRegHostClock] = 0xF0001234;
    EXPECT_EQ(pelquin(run, {"vrx", "-x"}), 0);  // no command: warn, map, done
    for (const auto& [offset, value] : platform.window.writes) EXPECT_NE(offset, kRegHostClock);
    EXPECT_EQ(platform.console, "The attached monitor may flicker\nas the PROM pins are enabled and disabled!\n\n"
                                "NV PCI base address: 0xd0000000.\n");
}

// The flag is 1 when bit 29 or bit 30 is set. 0x9FFFFFFF has the other 30 bits set and must still
// give 0.
TEST_F(MapNv, StrapFlagFromBits29And30) {
    const std::pair<std::uint32_t, int> cases[] = {{0, 0}, {0x20000000, 1}, {0x40000000, 1}, {0x9FFFFFFF, 0}};
    for (const auto& [straps, flag] : cases) {
        NvPlatform p;
        p.cards = {{0x0322, 0x0100, 0xD0000000}};
        p.window.regs[kRegBootStraps] = straps;
        vorlex::Run r(p);
        // 7 is neither possible result, so a case that expects 0 also proves that the flag was
        // written.
        r.nv.chip_flag = 7;
        EXPECT_EQ(pelquin(r, {"vrx", "-x"}), 0);
        EXPECT_EQ(r.nv.chip_flag, flag) << std::hex << straps;
    }
}

}  // namespace
}  // namespace vorlex
