// Identification of the serial part behind the controller, and what the program command
// does when no serial flash answers.
#include <gtest/gtest.h>

#include <string>

#include "app/run.h"
#include "app/vorlex.h"
#include "ati/adapter.h"
#include "ati/sflash.h"
#include "ati_images.h"
#include "seprom_bench.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

using testing::SepromBench;

struct IdentifyCase {
    const char* part;
    int strap;
    int romid;  // after identification
};

class SerialIdentify : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(SerialIdentify, AnswersRefineTheStrapCode) {
    const IdentifyCase& c = GetParam();
    SepromBench bench({c.part});
    int romid = c.strap;
    EXPECT_TRUE(SFIdentify(bench.run(), bench.reg(), bench.rom(), romid));
    EXPECT_EQ(romid, c.romid);
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
    EXPECT_EQ(bench.cntl1(), 0x09000000u);  // read mode
    // 0x15 first; 0xAB only when the answer was not 0x1F.
    EXPECT_EQ(bench.tap().count(0x15), 1);
    EXPECT_EQ(bench.tap().count(0xAB), c.romid == kRomAt25F512 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, SerialIdentify,
    ::testing::Values(IdentifyCase{"AT25F512", 9, 9}, IdentifyCase{"AT25F1024", 5, 9},
                      IdentifyCase{"M25P05", 6, 6}, IdentifyCase{"M25P05", 11, 11},
                      IdentifyCase{"SST25VF512", 7, 7}, IdentifyCase{"SST25VF512", 6, 7},
                      IdentifyCase{"PM25LV512", 10, 10}, IdentifyCase{"PM25LV010", 15, 15},
                      IdentifyCase{"PM25LV010", 5, 15}, IdentifyCase{"ICE25P05", 10, 13},
                      IdentifyCase{"M25P10", 12, 12}),
    [](const ::testing::TestParamInfo<IdentifyCase>& p) {
        return std::string(p.param.part) + "_strap" + std::to_string(p.param.strap);
    });

TEST(SerialIdentifyBusy, PartThatStaysBusyLeavesTheControllerInReadMode) {
    SepromBench bench({"M25P05", {}, false, {"busy-forever"}});
    int romid = 6;
    const std::uint32_t startTicks = bench.machine().biosTicks();
    EXPECT_FALSE(SFIdentify(bench.run(), bench.reg(), bench.rom(), romid));
    const std::uint32_t ticks = bench.machine().biosTicks() - startTicks;
    EXPECT_GE(ticks, 91u);  // 455 clock units: about 5 s at 18.2 ticks a second
    EXPECT_LE(ticks, 93u);
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
    EXPECT_EQ(bench.cntl1(), 0x09000000u);
}

// Strap codes 0 to 4 name no serial flash, so the program command hands such an adapter to
// the parallel driver. Called for it all the same, with a part whose answers name no type,
// the serial command reports that no serial flash was detected with result 3, which the
// entry point retries five times.
TEST(SerialProgramNoFlash, StrapFourGivesResultThreeAndTheEntryRetries) {
    test::ScratchDir dir;
    dir.write("quendrix.cfg", std::string("asic 5159 ffff QY-Chip-5159 ffff 0 0\nrom d4bf SST39VF512 10000 0\n"));
    test::RomSpec spec;
    spec.device = 0x5159;
    const test::Bytes image = test::buildRom(spec);
    dir.write("card.rom", image);
    test::RomSpec newer = spec;
    newer.signOn = " NEWER VGA BIOS";
    dir.write("new.rom", test::buildRom(newer));
    test::SimHarness harness(R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0,
        "flash": "M25P05", "rom": "card.rom", "strap": 4 } ] })");

    Commands commands = programCommands();
    commands.ComLnProgram = [](vorlex::Run& run, const char*, const char* fn, const char*, int mac) {
        FindAdapter(run);
        return ComSFProgram(run, 0, fn, mac, ImageFile::open(fn));
    };
    const test::ProgramResult r = harness.run({"-p", "new.rom", "-nw"}, commands);

    std::string attempt = "BIOS DeviceID = 0x5159 \nASIC DeviceID = 0x5159\nSerial flash not detected\n";
    std::string expected = "\nMorvane Flash Utility V1.5\n\nThis is ATi VGA card\n";
    for (int i = 0; i < 5; ++i) expected += attempt;
    expected += "\n   ERROR 0FL01";
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(r.status, 3);
    const auto* contents = harness.machine().card(0).partContents();
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(contents->begin(), contents->begin() + image.size()), image);
    EXPECT_EQ(harness.machine().card(0).chipErases(), 0u);
    EXPECT_EQ(harness.machine().card(0).bytesProgrammed(), 0u);
}

}  // namespace
}  // namespace vorlex
