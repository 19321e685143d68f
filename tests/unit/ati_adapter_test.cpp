// Adapter discovery and adapter access of the ATI path, on simulated cards.
#include <gtest/gtest.h>

#include <string_view>
#include <string>

#include "app/run.h"
#include "ati/adapter.h"
#include "ati/setup_access.h"
#include "sim/ati_card.h"
#include "sim_harness.h"

namespace vorlex::test {
namespace {

// Copies text into a field of the table, cut to leave room for its terminating zero.
template <std::size_t N>
void copyText(char (&field)[N], std::string_view text) {
    // string_view::copy adds no terminating zero and returns how many characters it copied, which
    // is where the zero goes.
    const std::size_t n = text.copy(field, N - 1);
    field[n] = '\0';
}

// By default a definition matches one exact device id and has no presence test.
ASICINFO definition(const char* ref, WORD id, WORD idmask = 0xFFFF, WORD flreg = kNoPresenceTest,
                    DWORD flmask = 0, DWORD flval = 0) {
    ASICINFO a{};
    copyText(a.ref, ref);
    // The id is stored already masked, so it can equal a device id put through the same mask:
    // 0x5157 AND 0xFFF0 is 0x5150.
    a.id = static_cast<WORD>(id & idmask);
    a.idmask = idmask;
    copyText(a.desc, "TEST");
    a.flreg = flreg;
    a.flmask = flmask;
    a.flval = flval;
    return a;
}

// extra holds complete key and value pairs without a leading comma; the comma is added here only
// when there is something to add.
std::string atiCard(int bus, int slot, const std::string& device, const std::string& extra = "") {
    return R"({ "vendor": "ati", "device": ")" + device + R"(", "bus": )" + std::to_string(bus) +
           R"(, "slot": )" + std::to_string(slot) + (extra.empty() ? "" : ", " + extra) + " }";
}

// Register 0x1CC holds 0, so a presence test that wants bit 0x100 set fails on this card.
const std::string kParallelCard = R"("flash": "SST39SF010", "rom": "card.rom", "registers": { "0x1cc": "0x0" })";

Bytes signedRom() { return RomBuilder(0x100, 0x00).signature().lengthBlocks(1).build(); }

// One run of the program's ATI layer on a simulated machine, with the definitions given.
class AtiLayer {
public:
    // rom: the contents of "card.rom", written before the machine is built.
    AtiLayer(const std::string& cards, std::vector<ASICINFO> definitions, const Bytes& romFile = {})
        : harness((romFile.empty() ? void() : writeFile(dir.path() / "card.rom", romFile), R"({ "cards": [ )" + cards + " ] }")),
          run(harness.platform()) {
        run.platform.setDirectAddressing(true);
        // The table gets its full size with zeroed entries, and nasic tells how many of them are
        // in use. A test must not pass more than kMaxAsics definitions.
        run.config.asicinfo.assign(kMaxAsics, ASICINFO{});
        for (std::size_t i = 0; i < definitions.size(); ++i) run.config.asicinfo[i] = definitions[i];
        run.config.nasic = static_cast<WORD>(definitions.size());
    }
    // The cast to a reference throws std::bad_cast when the card is not an ATI one.
    sim::AtiCard& card(std::size_t i) { return dynamic_cast<sim::AtiCard&>(harness.machine().card(i)); }
    ASICINFO* info(int i) { return &run.config.asicinfo[static_cast<std::size_t>(i)]; }
    // Takes bus, device and definition from what FindAdapter stored, so FindAdapter has to run
    // first. A null result means success and fills reg and rom; otherwise the result is the error
    // text.
    const char* open(int adapter, DWORD flag) {
        return SetupAccess(run, run.ati.bus[adapter], run.ati.dev[adapter], info(run.ati.asictype[adapter]), &reg, &rom,
                           flag);
    }
    const char* close() { return SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose); }
    std::uint64_t accesses() { return harness.machine().accesses(); }

    // Declaration order matters: dir comes first, so the scratch directory is current and can take
    // card.rom while harness is being built. Run comes after the harness whose platform it uses,
    // and destruction goes the other way round.
    ScratchDir dir;
    SimHarness harness;
    Run run;
    RegView reg;
    ByteView rom;
};

// What a card's configuration header holds, to see that a failure left it as found.
struct Header {
    std::uint32_t command, bar0, romBase;
    bool operator==(const Header&) const = default;
};
Header header(sim::AtiCard& c) {
    // 0x10 and 0x30 are the first base address and the expansion ROM base in a PCI configuration
    // header.
    return {c.command(), c.rawRegister32(0x10), c.rawRegister32(0x30)};
}

// FindAdapter -----------------------------------------------------------------------------

TEST(FindAdapter, ListsCoveredAtiAdaptersOnBuses0To7InOrder) {
    // Two of the five cards should be listed. The others fall out for being on bus 8, for an ATI
    // device id without a definition, and for another vendor. The cards are given out of bus order
    // to show that the list follows the scan.
    AtiLayer t(atiCard(8, 0, "0x5157") + "," + atiCard(2, 3, "0x5157") + "," + atiCard(1, 4, "0x514C") + "," +
                   atiCard(1, 5, "0x1234") + "," + R"({ "vendor": "nvidia", "device": "0x5157", "bus": 1, "slot": 1 })",
               {definition("asic", 0x5157), definition("asic", 0x514C)});
    FindAdapter(t.run);
    ASSERT_EQ(t.run.ati.na, 2);
    EXPECT_EQ(t.run.ati.bus[0], 1);
    // The device value carries the slot in its upper five bits, so slot 4 is 0x20.
    EXPECT_EQ(t.run.ati.dev[0], 4 * 8);
    // asictype is an index into the definitions: 0x514C is the second one, so 1.
    EXPECT_EQ(t.run.ati.asictype[0], 1);
    EXPECT_EQ(t.run.ati.bus[1], 2);
    EXPECT_EQ(t.run.ati.dev[1], 3 * 8);
    EXPECT_EQ(t.run.ati.asictype[1], 0);
}

TEST(FindAdapter, StopsAtThirtyTwoAdapters) {
    std::string cards;
    for (int i = 0; i < 33; ++i) {
        if (i > 0) cards += ",";
        // Cards 0 to 31 fill the slots of bus 1, and card 32 lands on bus 2, slot 0. That last one
        // is the card the full list leaves out.
        cards += atiCard(1 + i / 32, i % 32, "0x5157");
    }
    AtiLayer t(cards, {definition("asic", 0x5157)});
    FindAdapter(t.run);
    ASSERT_EQ(t.run.ati.na, 32);
    EXPECT_EQ(t.run.ati.bus[31], 1);
    EXPECT_EQ(t.run.ati.dev[31], 31 * 8);
}

struct KindCase {
    const char* name;
    std::string extra;          // card keys: the part and its strap
    std::vector<ASICINFO> defs;
    int rtype;
    WORD asictype;
};

TEST(FindAdapter, ChoosesTheFirstDefinitionOfTheRomKind) {
    // rtype is 1 for parallel and 0 for serial. In the first case index 0 is skipped as the serial
    // kind, and index 1 wins through its mask although index 2 names the device exactly. In the
    // fourth case nothing fits, and asictype 1 equals the number of definitions, one past the last
    // index.
    const KindCase cases[] = {
        {"parallel: first asic line", R"("flash": "SST39SF010")",
         {definition("asic_sf", 0x5157), definition("asic", 0x5150, 0xFFF0), definition("ASIC", 0x5157)}, 1, 1},
        {"serial: first asic_sf line, in any case", R"("flash": "AT25F512")",
         {definition("asic", 0x5157), definition("ASIC_SF", 0x5157), definition("asic_sf", 0x5157)}, 0, 1},
        {"strap 13 is a parallel ROM", R"("flash": "SST39SF010", "strap": 13)",
         {definition("asic_sf", 0x5157), definition("asic", 0x5157)}, 1, 1},
        {"serial strap, only an asic line: listed without a definition", R"("flash": "AT25F512")",
         {definition("asic", 0x5157)}, 0, 1},
        {"register aperture refused: counted as parallel", R"("flash": "AT25F512", "faults": ["no-map:registers"])",
         {definition("asic_sf", 0x5157), definition("asic", 0x5157)}, 1, 1},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        AtiLayer t(atiCard(1, 0, "0x5157", c.extra), c.defs);
        FindAdapter(t.run);
        ASSERT_EQ(t.run.ati.na, 1);
        EXPECT_EQ(t.run.ati.rtype, c.rtype);
        EXPECT_EQ(t.run.ati.asictype[0], c.asictype);
        EXPECT_EQ(t.card(0).command(), 0x0007) << "the probe put the command register back";
    }
}

TEST(FindAdapter, DebugLinesNumberEveryPosition) {
    // The only card sits on bus 9, beyond the scan, so the lines come from empty positions alone.
    AtiLayer t(atiCard(9, 0, "0x5157"), {definition("asic", 0x5157)});
    t.run.debugMode = 1;
    FindAdapter(t.run);
    const std::string out = t.harness.output();
    EXPECT_EQ(t.run.ati.na, 0);
    EXPECT_NE(out.find("1 bus:0x0 dev:0x0 \n2 bus:0x0 dev:0x8 \n"), std::string::npos);
    // 8 buses of 32 slots make 256 positions; the last is bus 7, slot 31, and 31 * 8 is 0xF8.
    EXPECT_NE(out.find("256 bus:0x7 dev:0xF8 \n"), std::string::npos);
    EXPECT_EQ(out.find("257 "), std::string::npos);
}

TEST(FindAdapter, CheckParSerSwitchesMemoryDecodeOnlyWhileItLooks) {
    AtiLayer t(atiCard(1, 0, "0x5157", R"("flash": "AT25F512", "boot": false)"), {definition("asic_sf", 0x5157)});
    EXPECT_EQ(CheckParSer(t.run, 1, 0), 0);
    // The command register must read 0 at the end, so any decode bit turned on for the look has
    // been cleared again.
    EXPECT_EQ(t.card(0).command(), 0);
}

TEST(FindAdapter, ActiveDeviceNeedsVgaClassAndBothDecodes) {
    // Each of the other two cards fails one condition: slot 1 has the wrong class, and slot 2 is
    // not booted, so its decodes are off. They are addressed as 8 and 16.
    AtiLayer t(atiCard(1, 0, "0x5157") + "," + atiCard(1, 1, "0x5157", R"("class": "display", "boot": true)") + "," +
                   atiCard(1, 2, "0x5157", R"("boot": false)"),
               {definition("asic", 0x5157)});
    EXPECT_EQ(find_active_device(t.run, 1, 0), 1);
    EXPECT_EQ(find_active_device(t.run, 1, 8), 0);
    EXPECT_EQ(find_active_device(t.run, 1, 16), 0);
    EXPECT_EQ(t.run.ati.device_id, 0x5157);
}

TEST(FindAdapter, ChipIdentificationFromRevisionAndIoRange) {
    AtiLayer t(atiCard(1, 0, "0x514C", R"("revision": "0x5A", "private_id": 9)"), {definition("asic", 0x514C)});
    read_hwchipid(t.run, 1, 0);
    EXPECT_EQ(t.run.ati.chip_type, 0x514C);
    // Revision 0x5A splits into its high half, 5, as the version and its low half, 0xA, as the
    // minor number.
    EXPECT_EQ(t.run.ati.chip_version, 5);
    EXPECT_EQ(t.run.ati.chip_minor, 0xA);
    EXPECT_EQ(t.run.ati.chip_privateid, 9);
}

// SetupAccess -----------------------------------------------------------------------------


TEST(SetupAccess, PresenceTestOnlyWithFlag1AndARegister) {
    // The register reads 0, and 0 AND 0x100 is not the wanted 0x100, so a test that runs must
    // fail. The second case avoids it through the flag, the third through having no register.
    struct Case {
        WORD flreg;
        DWORD flag;
        const char* result;
    } cases[] = {
        {0x1CC, kAccessProgram, "Flash not detected"},
        {0x1CC, kAccessRead, nullptr},
        {kNoPresenceTest, kAccessProgram, nullptr},
    };
    for (const Case& c : cases) {
        AtiLayer t(atiCard(1, 0, "0x5157", kParallelCard), {definition("asic", 0x5157, 0xFFFF, c.flreg, 0x100, 0x100)}, signedRom());
        FindAdapter(t.run);
        // Taken after FindAdapter, so the comparison below covers only the open and its close.
        const Header before = header(t.card(0));
        const char* result = t.open(0, c.flag);
        if (c.result == nullptr) {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(static_cast<BYTE>(t.rom[0]), 0x55);
            t.close();
        } else {
            // No close follows a refused open: the open itself has to restore the header and
            // release its windows, which the two checks below confirm.
            ASSERT_NE(result, nullptr);
            EXPECT_STREQ(result, c.result);
        }
        EXPECT_EQ(header(t.card(0)), before);
        EXPECT_EQ(t.harness.platform().liveWindows(), 0u);
    }
}

TEST(SetupAccess, SecondOpenIsRefusedAndTheFirstStaysUsable) {
    AtiLayer t(atiCard(1, 0, "0x5157", kParallelCard) + "," + atiCard(1, 1, "0x5157", kParallelCard),
               {definition("asic", 0x5157)}, signedRom());
    FindAdapter(t.run);
    ASSERT_EQ(t.open(0, kAccessRead), nullptr);
    const ByteView first = t.rom;
    // Separate views, so that a refused open cannot hide behind the values of the first one.
    RegView reg2;
    ByteView rom2;
    EXPECT_STREQ(SetupAccess(t.run, t.run.ati.bus[1], t.run.ati.dev[1], t.info(0), &reg2, &rom2, kAccessRead),
                 "SetupAccess() fail");
    EXPECT_FALSE(rom2);
    EXPECT_EQ(static_cast<BYTE>(first[1]), 0xAA);
    // A single close is enough, since the refused open left nothing of its own to undo.
    EXPECT_EQ(t.close(), nullptr);
}

TEST(SetupAccess, ClosingWithNothingOpenTouchesNoHardware) {
    AtiLayer t(atiCard(1, 0, "0x5157", kParallelCard), {definition("asic", 0x5157)});
    const std::uint64_t before = t.accesses();
    EXPECT_EQ(t.close(), nullptr);
    // The machine counts its accesses, so an equal count shows that closing did not even read a
    // register.
    EXPECT_EQ(t.accesses(), before);
}

TEST(SetupAccess, MappingFailuresLeaveTheCardAsFound) {
    for (const char* fault : {"no-map:registers", "no-map:rom"}) {
        // Both states of the ROM base address are tried with each fault, because what has to be
        // put back in the header differs between them.
        for (const char* romBar : {"assigned", "unassigned"}) {
            SCOPED_TRACE(std::string(fault) + " " + romBar);
            AtiLayer t(atiCard(1, 0, "0x5157",
                               kParallelCard + R"(, "boot": false, "faults": [")" + fault + R"("], "rom_bar": ")" +
                                   romBar + "\""),
                       {definition("asic", 0x5157)});
                // A card whose register aperture is refused counts as parallel, so the asic
                // definition still fits and the open below gets as far as its mapping error.
                FindAdapter(t.run);
            const Header before = header(t.card(0));
            EXPECT_STREQ(t.open(0, kAccessRead), std::string(fault) == "no-map:rom" ? "Rom mapping error" : "Reg mapping error");
            EXPECT_EQ(header(t.card(0)), before);
            EXPECT_EQ(t.run.ati.cflag, 0u);
            EXPECT_EQ(t.harness.platform().liveWindows(), 0u);
        }
    }
}

TEST(SetupAccess, ChipSetUpAndRegisterListsWithTheirRestoreRule) {
    AtiLayer t(atiCard(1, 0, "0x5157",
                       R"("flash": "SST39SF010", "rom": "card.rom", "registers": { "0x1c0": "0x12345678",
                          "0x19c": "0xffffffff", "0x1a0": "0x00280001", "0x198": "0x00100000",
                          "0x200": "0x000000f0", "0x204": "0x0000000f", "0x208": "0x11111111", "0x20c": "0xaaaa0000" })"),
               {definition("asic", 0x5157)}, signedRom());
    ASICINFO& a = *t.info(0);
    // Opening writes (current AND initand) OR initor. Closing writes (saved AND initand2) OR
    // initor2, and skips an entry whose initand2 is 0. The reference stays valid because the table
    // is not resized after this.
    a.ninit = 3;
    a.initreg[0] = 0x200;  a.initand[0] = 0x0F;  a.initor[0] = 0x100;  a.initand2[0] = 0xFFFFFFFF; a.initor2[0] = 0x1;
    a.initreg[1] = 0x204;  a.initand[1] = 0;     a.initor[1] = 0x5000; a.initand2[1] = 0;          a.initor2[1] = 0;
    a.initreg[2] = 0x208;  a.initand[2] = 0;     a.initor[2] = 0x2;    a.initand2[2] = 0x0000FFFF; a.initor2[2] = 0x00300000;
    a.nend = 1;
    // The end list belongs to the close and works on the register's value then: 0xAAAA0000 AND
    // 0xFFFF0000, OR 0x55, is 0xAAAA0055.
    a.endreg[0] = 0x20C;   a.endand[0] = 0xFFFF0000; a.endor[0] = 0x55;
    FindAdapter(t.run);
    ASSERT_EQ(t.open(0, kAccessRead), nullptr);
    sim::AtiCard& c = t.card(0);
    EXPECT_EQ(c.registerValue(0x1C0), 0x08345678u);  // serial clock prescale 0x08
    EXPECT_EQ(c.registerValue(0x19C), 0x00380000u);  // pads cleared but bits 21..19
    // Bit 0 is cleared, while bits 21 and 19 survive.
    EXPECT_EQ(c.registerValue(0x1A0), 0x00280000u);
    EXPECT_EQ(c.registerValue(0x198), 0x00100000u);
    EXPECT_EQ(c.registerValue(0x200), 0x00000100u);  // (0xF0 AND 0x0F) OR 0x100
    EXPECT_EQ(c.registerValue(0x204), 0x00005000u);  // and 0: or written outright
    EXPECT_EQ(c.registerValue(0x208), 0x00000002u);
    // The value from before the opening write is kept in the definition for the close: 0xF0 OR 1
    // gives the 0xF1 below.
    EXPECT_EQ(a.initval[0], 0xF0u);
    t.close();
    EXPECT_EQ(c.registerValue(0x200), 0x000000F1u);  // from the saved value, not the current one
    EXPECT_EQ(c.registerValue(0x204), 0x00005000u);  // and2 0: keeps the opening value
    // The saved 0x11111111 AND 0xFFFF is 0x1111, and OR 0x00300000 gives this value.
    EXPECT_EQ(c.registerValue(0x208), 0x00301111u);
    EXPECT_EQ(c.registerValue(0x20C), 0xAAAA0055u);
    EXPECT_EQ(c.registerValue(0x1C0), 0x08345678u);  // the set-up registers are not put back
}

TEST(SetupAccess, WriteEnableListsOrBit7Of0x30) {
    // Both definitions fit the card, so the first is the one opened. The second is passed by hand
    // to try its lists on the same open adapter.
    AtiLayer t(atiCard(1, 0, "0x5157", R"("flash": "SST39SF010", "registers": { "0x30": "0x00000101", "0x40": "0x1" })"),
               {definition("asic", 0x5157), definition("asic", 0x5157)});
    ASICINFO& lists = *t.info(1);
    lists.nenable = 1;
    lists.enreg[0] = 0x40; lists.enand[0] = 0xFFFFFFFF; lists.enor[0] = 0x80;
    lists.ndisable = 1;
    lists.disreg[0] = 0x40; lists.disand[0] = 0; lists.disor[0] = 0x2;
    FindAdapter(t.run);
    ASSERT_EQ(t.open(0, kAccessRead), nullptr);
    sim::AtiCard& c = t.card(0);
    RomWriteEnable(t.run, t.reg, t.info(0));
    // Without lists, bit 7 is set by OR: 0x101 becomes 0x181, and the other bits stay.
    EXPECT_EQ(c.registerValue(0x30), 0x181u);
    EXPECT_TRUE(c.writePathOpen());
    RomWriteDisable(t.run, t.reg, t.info(0));
    EXPECT_EQ(c.registerValue(0x30), 0x101u);
    EXPECT_FALSE(c.writePathOpen());
    RomWriteEnable(t.run, t.reg, &lists);
    EXPECT_EQ(c.registerValue(0x40), 0x81u);
    // A definition with an enable list uses it in place of the default, so 0x30 is untouched.
    EXPECT_EQ(c.registerValue(0x30), 0x101u);
    RomWriteDisable(t.run, t.reg, &lists);
    // An AND value of 0 means the OR value is written outright, so the earlier 0x81 leaves no
    // trace.
    EXPECT_EQ(c.registerValue(0x40), 0x2u);
    t.close();
}

TEST(SetupAccess, DefaultAdapterIsTheFirstThatPassesThePresenceTest) {
    AtiLayer t(atiCard(1, 0, "0x5157", kParallelCard) + "," +
                   atiCard(1, 1, "0x5157", R"("flash": "SST39SF010", "rom": "card.rom", "registers": { "0x1cc": "0x100" })"),
               {definition("asic", 0x5157, 0xFFFF, 0x1CC, 0x100, 0x100)}, signedRom());
    FindAdapter(t.run);
    // The result is a position in the adapter list. Position 0 fails because its register 0x1CC
    // holds 0; position 1 holds 0x100 and passes.
    EXPECT_EQ(GetDefBnDn(t.run), 1);
    // The adapters tried on the way have been closed again, so a later open is not refused.
    EXPECT_EQ(t.run.ati.cflag, 0u);
}

TEST(SetupAccess, SerialFlashSizes) {
    // The index is the code. Codes 5 and 15 give 128 KiB and the other nonzero entries 64 KiB;
    // code 13, a parallel ROM in the strap case above, gives 0.
    const DWORD sizes[16] = {0, 0, 0, 0, 0, 0x20000, 0x10000, 0x10000, 0, 0x10000, 0x10000, 0x10000, 0x10000, 0, 0, 0x20000};
    for (WORD code = 0; code < 16; ++code) EXPECT_EQ(Get_RomSFSize(code), sizes[code]) << code;
}

}  // namespace
}  // namespace vorlex::test
