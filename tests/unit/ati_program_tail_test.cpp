// The program command on 128 KiB parallel parts when it writes less than the part: what lies
// past the written length (the upper half in plain mode, the HDCP kilobyte and everything
// above it on the HDCP chips) holds its old bytes afterwards, although a byte-program part is
// erased as a whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ati_run.h"
#include "program_images.h"
#include "sim_harness.h"

namespace vorlex::test {
namespace {

constexpr std::uint32_t k64K = 0x10000;
constexpr std::uint32_t k128K = 0x20000;
constexpr std::uint32_t kBelowHdcp = 0xFC00;
constexpr std::uint16_t kHdcpChip = 0x5157;

// The card's ROM: its BIOS in the lower 64 KiB and other bytes above, none of them 0xFF so
// that an erase shows everywhere.
Bytes oldRom(std::uint16_t device) {
    Bytes rom = programmableBios(k64K, kOldPattern, device);
    rom.resize(k128K);
    for (std::uint32_t i = k64K; i < k128K; ++i) rom[i] = static_cast<std::uint8_t>(i % 0xFD);
    return rom;
}

std::uint64_t notErased(const Bytes& b) {
    return static_cast<std::uint64_t>(std::count_if(b.begin(), b.end(), [](std::uint8_t v) { return v != 0xFF; }));
}

struct TailCase {
    const char* name;
    std::uint16_t device;
    const char* flash;
    const char* wiring;
    std::vector<std::string> args;  // image.rom is the image
    std::uint32_t imageSize;
    std::uint32_t written;  // the image stands below, the old ROM above
    std::string report;     // the output from the part's line on
    bool erased;            // a byte-program part: erased, then every byte not 0xFF programmed
    std::uint64_t pageLoads = 0;  // a page-write part: the bytes it loaded
    std::uint32_t partSize = k128K;
};
void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

const TailCase kTailCases[] = {
    {"plain mode: upper half kept", kWholeRomChip, "SST39SF010", "straight", {"-p", "image.rom"}, k64K, k64K,
     "Flash type = B5BF, SST39SF010\n65536 of 65536 bytes written\nFlash ROM is locked.\nFlash ROM checksum OK.\n"
     "65536 of 65536 bytes verified.\n",
     true},
    {"plain mode, remapped board: upper half kept", kWholeRomChip, "SST39SF010", "remapped", {"-p", "image.rom"}, k64K,
     k64K,
     "Flash type = B5BF, SST39SF010\n65536 of 65536 bytes written\nFlash ROM is locked.\nFlash ROM checksum OK.\n"
     "65536 of 65536 bytes verified.\n",
     true},
    {"HDCP chip, plain mode: HDCP kilobyte and upper half kept", kHdcpChip, "SST39SF010", "straight",
     {"-p", "image.rom"}, kBelowHdcp, kBelowHdcp,
     "Flash type = B5BF, SST39SF010\n64512 of 64512 bytes written (top 1k HDCP ROM area skipped)\n"
     "Flash ROM is locked.\nFlash ROM checksum OK.\n64512 of 64512 bytes verified.\n",
     true},
    // -pm cuts a 64 KiB image to 0xFC00 bytes on an HDCP chip with a parallel ROM strap.
    {"HDCP chip, -pm: image cut, HDCP kilobyte and upper half kept", kHdcpChip, "AM29LV010", "straight",
     {"-pm", "0", "image.rom"}, k64K, kBelowHdcp,
     "Flash type = 6E01, AM29LV010\n64512 of 64512 bytes written (top 1k HDCP ROM area skipped)\n"
     "Flash ROM is locked.\n64512 of 64512 bytes verified.\n",
     true},
    {"page part, plain mode: upper half never written", kWholeRomChip, "SST29EE010", "straight", {"-p", "image.rom"},
     k64K, k64K,
     "THIS IS SEGMENT PROGRAMFlash type = 07BF, SST29EE010\n65536 of 65536 bytes written\nFlash ROM is locked.\n"
     "Flash ROM checksum OK.\n65536 of 65536 bytes verified.\n",
     false, k64K},
    // On the remapped board a page holds bytes of both sides of 0xFC00 (flash address bit 0 is
    // window bit 10), so every page is written, the HDCP bytes with what they held, and the
    // count is that of all 512 pages. Loads: four bytes of the straight identification, the
    // page they went into written back, then the pages.
    {"HDCP chip, remapped board, page part: HDCP kilobyte rewritten as it was", kHdcpChip, "AT29C512", "remapped",
     {"-p", "image.rom"}, kBelowHdcp, kBelowHdcp,
     "THIS IS SEGMENT PROGRAMFlash type = 5D1F, AT29C512\n65536 of 64512 bytes written (top 1k HDCP ROM area skipped)\n"
     "Flash ROM is locked.\nFlash ROM checksum OK.\n64512 of 64512 bytes verified.\n",
     false, 4 + 128 + k64K, k64K},
};

class ProgramTail : public ::testing::TestWithParam<TailCase> {
protected:
    void SetUp() override { dir.write("quendrix.cfg", exampleConfig()); }
    ScratchDir dir;
};

TEST_P(ProgramTail, BytesPastTheWrittenLengthSurvive) {
    const TailCase& c = GetParam();
    Bytes old = oldRom(c.device);
    old.resize(c.partSize);
    const Bytes image = programmableBios(c.imageSize, kNewPattern, c.device);
    dir.write("card.rom", old);
    dir.write("image.rom", image);
    const std::string machine = R"({ "cards": [ { "vendor": "ati", "device": ")" + std::string(c.device == kHdcpChip ? "0x5157" : "0x5159") +
                                R"(", "bus": 1, "slot": 0, "flash": ")" + c.flash + R"(", "rom": "card.rom", "wiring": ")" +
                                c.wiring + R"(" } ] })";
    const AtiRun r = runAti(machine, c.args);
    EXPECT_EQ(r.status, 0);
    const std::size_t at = r.output.find(c.report.substr(0, 10));
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(at), c.report);

    Bytes expected = old;
    std::copy(image.begin(), image.begin() + c.written, expected.begin());
    EXPECT_EQ(r.contents.at(0), expected);
    const std::uint64_t programmed = c.erased ? notErased(expected) : c.pageLoads;
    EXPECT_EQ(r.cardLine(0), "card 0 command=0x0007 bar0=0xc0000008 rom=0xcffc0000 erases=" +
                                 std::string(c.erased ? "1" : "0") + " programmed=" + std::to_string(programmed) +
                                 " write_path=closed");
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramTail, ::testing::ValuesIn(kTailCases), [](const auto& param) {
    std::string n;
    for (const char* p = param.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

}  // namespace
}  // namespace vorlex::test
