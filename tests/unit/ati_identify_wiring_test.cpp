// Identifying the parallel part in either wiring on simulated boards, and what the tries
// leave in the part: a part the table knows, and one it does not, with its protection on or
// off.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ati/rom_driver.h"
#include "ati/rom_identify.h"
#include "ati_run.h"
#include "parallel_board.h"
#include "program_images.h"

namespace vorlex::test {
namespace {

constexpr std::uint32_t k64K = 0x10000;
constexpr std::uint32_t k128K = 0x20000;

// The example configuration less the definition of one part.
std::string configWithout(const std::string& romLine) {
    std::string text = exampleConfig();
    const std::size_t at = text.find(romLine);
    if (at == std::string::npos) return text;
    return text.erase(at, text.find('\n', at) + 1 - at);
}

Bytes biosLike(std::uint32_t size) {
    Bytes b(size);
    for (std::uint32_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 29 + (i >> 7) + 3);
    b[0] = 0x55;
    b[1] = 0xAA;
    return b;
}

enum class After { Unchanged, OnePageLoaded };

struct IdentifyCase {
    const char* name;
    const char* flash;
    std::uint32_t size;
    const char* wiring;
    bool locked;
    const char* missingRom;  // a "rom" line taken out of the configuration, or ""
    WORD id;
    bool remapped;
    After after;
    std::uint64_t programmed;
};
void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << c.name; }

const IdentifyCase kIdentifyCases[] = {
    {"known byte part, straight", "SST39SF010", k128K, "straight", false, "", 0xB5BF, false, After::Unchanged, 0},
    {"known byte part, remapped", "SST39SF010", k128K, "remapped", false, "", 0xB5BF, true, After::Unchanged, 0},
    // The straight sequence loads four bytes into one page; the page is written back.
    {"known unprotected page part, remapped", "AT29C512", k64K, "remapped", false, "", 0x5D1F, true, After::Unchanged,
     4 + 128},
    // A part that answers the straight sequence is on a straight board: no remapped try.
    {"unknown unprotected page part, straight", "AT29C512", k64K, "straight", false, "rom 5d1f", 0x5D1F, false,
     After::Unchanged, 0},
    {"unknown protected page part, straight", "AT29C512", k64K, "straight", true, "rom 5d1f", 0x5D1F, false,
     After::Unchanged, 0},
    {"unknown byte part, straight", "AT49F512", k64K, "straight", false, "rom 031f", 0x031F, false, After::Unchanged,
     0},
    // The straight sequence wrote into the part; the page size of an unknown part is not
    // known, so that page cannot be put back.
    {"unknown unprotected page part, remapped", "AT29C512", k64K, "remapped", false, "rom 5d1f", 0x5D1F, true,
     After::OnePageLoaded, 4},
};

class IdentifyWiring : public ::testing::TestWithParam<IdentifyCase> {
protected:
    ScratchDir dir;
};

TEST_P(IdentifyWiring, AnswerAndWhatThePartHolds) {
    const IdentifyCase& c = GetParam();
    const Bytes before = biosLike(c.size);
    const std::string config = *c.missingRom ? configWithout(c.missingRom) : std::string();
    ParallelBoard board({c.flash, c.wiring, c.locked, {}, config}, before);
    bool remapped = !c.remapped;
    EXPECT_EQ(RomIdentify(board.run(), board.rom(), false, &remapped), c.id);
    EXPECT_EQ(remapped, c.remapped);
    EXPECT_EQ(board.bytesProgrammed(), c.programmed);
    if (c.after == After::Unchanged) EXPECT_EQ(board.contents(), before);
    else EXPECT_NE(board.contents(), before);
    EXPECT_EQ(board.chipErases(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, IdentifyWiring, ::testing::ValuesIn(kIdentifyCases), [](const auto& param) {
    std::string n;
    for (const char* p = param.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// The whole program on that straight board: the part is reported unknown and nothing of the
// ROM changes, in the program command and in the adapter listing.
TEST(UnknownPartStraightBoard, ProgramAndListingLeaveTheRomAlone) {
    ScratchDir dir;
    dir.write("quendrix.cfg", configWithout("rom 5d1f"));
    const Bytes rom = programmableBios(k64K, kOldPattern);
    dir.write("card.rom", rom);
    dir.write("image.rom", programmableBios(k64K, kNewPattern));
    const std::string machine =
        R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": "AT29C512", "rom": "card.rom" } ] })";
    const std::string untouched = "erases=0 programmed=0";

    const AtiRun program = runAti(machine, {"-p", "image.rom"});
    EXPECT_EQ(program.status, 1);
    const std::string unknown = "Flash type unknown.1\n";
    ASSERT_GE(program.output.size(), unknown.size());
    EXPECT_EQ(program.output.substr(program.output.size() - unknown.size()), unknown);
    EXPECT_EQ(program.contents.at(0), rom);
    EXPECT_NE(program.cardLine(0).find(untouched), std::string::npos) << program.cardLine(0);

    const AtiRun listing = runAti(machine, {"-i"});
    EXPECT_NE(listing.output.find("5D1F unknown"), std::string::npos) << listing.output;
    EXPECT_EQ(listing.contents.at(0), rom);
    EXPECT_NE(listing.cardLine(0).find(untouched), std::string::npos) << listing.cardLine(0);
}

}  // namespace
}  // namespace vorlex::test
