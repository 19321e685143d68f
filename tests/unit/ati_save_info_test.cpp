// The read-only commands of the ATI path (-s, -v, -c) run against simulated cards.
#include <gtest/gtest.h>

#include <string>

#include "ati_images.h"
#include "sim_session.h"

namespace vorlex::testing {
namespace {

const char* const kHead = "\nMorvane Flash Utility V1.5\n\nThis is ATi VGA card\n";

// One ATI card with the part and ROM file given; extra is more JSON keys for the card.
std::string oneCard(const std::string& device, const std::string& flash, const std::string& extra = "") {
    return R"({ "cards": [ { "vendor": "ati", "device": ")" + device +
           R"(", "bus": 1, "slot": 0, "flash": ")" + flash + R"(", "rom": "card.rom")" +
           (extra.empty() ? "" : ", " + extra) + " } ] }";
}

class AtiCommands : public ::testing::Test {
protected:
    void SetUp() override { session.writeText("quendrix.cfg", exampleConfig()); }
    SimSession session;
};

TEST_F(AtiCommands, ChecksumFillsUnusedWithFF) {
    RomSpec spec;
    spec.lengthUnits = 0x40;  // 32 KiB
    writeFile(session.path("card.rom"), buildRom(spec));
    const Bytes rom = readFile(session.path("card.rom"));
    unsigned sum = 0;
    for (unsigned i = 0; i < 0x8000; ++i) sum += rom[i];
    sum += 0x8000 * 0xFF;
    char expected[64];
    std::snprintf(expected, sizeof expected, "\nROM Check Sum (fill unused with ffh) = %04X\n", sum & 0xFFFF);
    EXPECT_EQ(session.run(oneCard("0x5157", "SST39SF010"), {"-c"}), 0);
    EXPECT_EQ(session.output(), std::string(kHead) + expected) << session.output();
}

}  // namespace
}  // namespace vorlex::testing
