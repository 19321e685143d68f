// The parallel driver's lock probe on the simulated parts of both parallel families: what it
// reports, and that the part holds exactly what it held before, whatever took the probe.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>

#include "ati/rom_driver.h"
#include "ati/rom_identify.h"
#include "ati_run.h"
#include "parallel_board.h"

namespace vorlex::test {
namespace {

constexpr std::uint32_t k64K = 0x10000;
constexpr std::uint32_t k128K = 0x20000;
constexpr std::uint32_t kBelowHdcp = 0xFC00;  // the length the listing probes on HDCP chips
constexpr DWORD kLocked = 1;
constexpr DWORD kUnlocked = 0;

Bytes contentsOf(std::uint32_t size) {
    Bytes b(size);
    for (std::uint32_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9) + 0x21);
    return b;
}

struct LockCase {
    const char* name;
    const char* flash;
    std::uint32_t size;
    bool locked;  // machine file: protection on at power-up
    std::uint32_t len;
    DWORD result;
    const char* wiring = "straight";
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

// Byte-program parts never take a plain write: locked whatever their pins. Page-write parts
// take them while their software data protection is off.
const LockCase kLockCases[] = {
    {"SST39SF010 byte part", "SST39SF010", k128K, false, k64K, kLocked},
    {"AM29LV010 byte part", "AM29LV010", k128K, false, k64K, kLocked},
    {"A290011 byte part", "A290011", k128K, false, k64K, kLocked},
    {"SST39VF512 byte part HDCP length", "SST39VF512", k64K, false, kBelowHdcp, kLocked},
    {"AT29C512 protected", "AT29C512", k64K, true, k64K, kLocked},
    {"SST29EE010 protected", "SST29EE010", k128K, true, k64K, kLocked},
    {"AT29C512 unprotected", "AT29C512", k64K, false, k64K, kUnlocked},
    {"AT29LV512 unprotected", "AT29LV512", k64K, false, k64K, kUnlocked},
    {"SST29EE010 unprotected 64K of 128K", "SST29EE010", k128K, false, k64K, kUnlocked},
    {"W29EE011 unprotected", "W29EE011", k128K, false, k64K, kUnlocked},
    {"AT29C512 unprotected HDCP length", "AT29C512", k64K, false, kBelowHdcp, kUnlocked},
    // A length that ends inside a page: the page's bytes past it must survive the probe too.
    {"AT29C512 unprotected length inside page 0", "AT29C512", k64K, false, 100, kUnlocked},
    // The inverted board inverts the data written, not the data read.
    {"AT29C512 unprotected inverted board", "AT29C512", k64K, false, k64K, kUnlocked, "inverted"},
    {"SST29EE010 unprotected inverted board", "SST29EE010", k128K, false, k64K, kUnlocked, "inverted"},
    {"AT29C512 protected inverted board", "AT29C512", k64K, true, k64K, kLocked, "inverted"},
    {"SST39VF512 byte part inverted board", "SST39VF512", k64K, false, k64K, kLocked, "inverted"},
};

class LockProbe : public ::testing::TestWithParam<LockCase> {
protected:
    ScratchDir dir;
};

TEST_P(LockProbe, ReportsAndPutsTheContentsBack) {
    const LockCase& c = GetParam();
    const Bytes before = contentsOf(c.size);
    ParallelBoard board({c.flash, c.wiring, c.locked, {}}, before);
    vorlex::Run& run = board.run();
    const bool inverted = std::string(c.wiring) == "inverted";
    const WORD id = RomIdentify(run, board.rom(), inverted);
    ASSERT_EQ(RomSize(run, id), c.size);
    EXPECT_EQ(RomChecklock(run, board.rom(), c.len, RomSegSize(run, id), inverted), c.result);
    EXPECT_EQ(board.contents(), before);
    if (c.result == kUnlocked)
        EXPECT_GT(board.bytesProgrammed(), 0u) << "the probe reached the part";
    else
        EXPECT_EQ(board.bytesProgrammed(), 0u);
    EXPECT_EQ(board.chipErases(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, LockProbe, ::testing::ValuesIn(kLockCases), [](const auto& param) {
    std::string n;
    for (const char* p = param.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// The adapter listing on the inverted board of the R200 (private id 0, parallel strap) with a
// page-write part whose protection is off: it is listed unlocked and keeps every byte.
TEST(LockProbeListing, InvertedBoardUnprotectedPagePartKeepsItsContents) {
    ScratchDir dir;
    dir.write("quendrix.cfg", exampleConfig());
    const Bytes rom = contentsOf(k64K);
    dir.write("card.rom", rom);
    const AtiRun r = runAti(R"({ "cards": [ { "vendor": "ati", "device": "0x514C", "bus": 1, "slot": 0, "private_id": 0,
        "flash": "AT29C512", "rom": "card.rom", "wiring": "inverted" } ] })",
                            {"-i"});
    EXPECT_NE(r.output.find("5D1F AT29C512         no   no  0x10000\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("R200 Parallel ROM: TVO/DVO inverted.\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.contents.at(0), rom);
}

}  // namespace
}  // namespace vorlex::test
