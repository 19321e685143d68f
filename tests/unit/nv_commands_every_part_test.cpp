// The NVIDIA commands through the whole program on a card with each EEPROM part of the
// simulated catalogue: -s saves exactly the image, -c sums it, -p programs it, compares it
// and reports its version and CRC-32.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "nv_images.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

using test::Bytes;
using test::ScratchDir;
using test::SimHarness;

// One row per simulated part. The name goes into the machine description and also becomes the test
// name suffix, so it must be unique and made of letters, digits or underscores.
struct Part {
    const char* name;
    const char* codes;  // the identification line after "EEPROM man.ID,devcode "
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct. It has to stay in the namespace of Part to be found.
std::ostream& operator<<(std::ostream& out, const Part& p) { return out << p.name; }

// Each codes string keeps its line end, because the tests paste it between two other expected
// lines.
const Part kParts[] = {
    {"SST39SF010", "(BF,B5) : SST 2.7-3.6V 39SF010 Flash EEPROM\n"},
    {"SST39VF512", "(BF,D4) : SST 2.7-3.6V 39VF512 Flash EEPROM\n"},
    {"SST39VF010", "(BF,D5) : SST 2.7-3.6V 39VF010 Flash EEPROM\n"},
    {"AT49F512", "(1F,03) : Atmel 5.0,3.0,2.7V 49F/BV512 Flash ROM\n"},
    {"AT49F010", "(1F,17) : Atmel 5.0/3.0/2.7V 49F/LV/BV010 Flash ROM\n"},
    {"AT49F001", "(1F,05) : Atmel 5.0V-only 49F001 Flash ROM\n"},
    {"AT49F001T", "(1F,04) : Atmel 5.0V-only 49F001T Flash ROM\n"},
    {"AM29LV010", "(01,6E) : AMD 2.7V-only 29LV010 Page Mode EEPROM\n"},
    {"AM29LV001T", "(01,ED) : AMD 2.7V-only 29LV001BB Page Mode EEPROM\n"},
    {"AM29LV001B", "(01,6D) : AMD 2.7V-only 29LV001BT Page Mode EEPROM\n"},
    {"W39L010", "(DA,31) : WINBOND 3.3V W39L010P Flash EEPROM\n"},
    {"PM39LV010", "(9D,1C) : PMC 3.3V Pm39LV010R EEPROM\n"},
    {"A290011", "(37,A1) : AMIC 5V A290011 Flash EEPROM\n"},
    {"SST29EE010", "(BF,07) : SST 5.0V-only 29EE010 Page Mode EEPROM\n"},
    {"SST29LE010", "(BF,08) : SST 2.9/2.7V 29LE/VE010 Page Mode EEPROM\n"},
    {"SST29EE512", "(BF,5D) : SST 5.0V-only 29EE512 Page Mode EEPROM\n"},
    {"SST29LE512", "(BF,3D) : SST 2.9/2.7V 29LE/VE512 Page Mode EEPROM\n"},
    {"AT29C512", "(1F,5D) : Atmel 5.0,3.0,2.7V 29C512 Flash ROM\n"},
    {"AT29LV512", "(1F,3D) : Atmel 3.0V 29LV512 Flash ROM\n"},
    {"W29EE011", "(DA,C1) : WINBOND 5V W29C011A/W29EE011 Flash EEPROM\n"},
    {"AT25F512", "(1F,40) : Atmel S2.7-3.6V AT25F512 Flash EEPROM\n"},
    {"AT25F1024", "(1F,60) : Atmel S2.7-3.6V AT25F1024 Flash EEPROM\n"},
    {"M25P05", "(20,05) : ST M25P05 Flash EEPROM\n"},
    {"M25P10", "(20,10) : ST M25P10 Flash EEPROM\n"},
    {"SST25VF512", "(BF,48) : SST 2.7-3.6V 25VF512 Flash EEPROM\n"},
    {"SST45LF010", "(BF,42) : SST 2.7-3.6V 45LF010 Flash EEPROM\n"},
    {"PM25LV512", "(9D,7B) : PMC 3.3V Pm25LV512 Flash EEPROM\n"},
    {"PM25LV010", "(9D,7C) : PMC 3.3V Pm25LV010 Flash EEPROM\n"},
    {"ICE25P05", "(9D,01) : TENX 3.3V ICE25P05 EEPROM\n"},
};

// The same 64 KiB image serves every part, also those that hold more. That is why the expected
// output says 65536 bytes throughout.
constexpr std::size_t kImageSize = 0x10000;
constexpr std::uint16_t kDevice = 0x0322;

// The base address printed here is the one machineWith sets for BAR 0, so the two must change
// together.
const char kStart[] =
    "\nMorvane Flash Utility V1.5\n"
    "\nThis is NVIDIA VGA card\n"
    "The attached monitor may flicker\n"
    "as the PROM pins are enabled and disabled!\n"
    "\n"
    "NV PCI base address: 0xd0000000.\n";
// Printed by -s and -p but not by -c. The device ID in it is kDevice.
const char kChipLine[] = "Chip name=NV34 (GeForce FX 5200), VendorID=0x10DE, DeviceID=0x322\n";

// The description names card.rom, so a test writes that file before it builds the harness.
std::string machineWith(const Part& part) {
    return std::string(R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, )") +
           R"("class": "vga", "link": "agp", "bars": { "0": "0xd0000000" }, "rom_bar": "unassigned", )" +
           R"("flash": ")" + part.name + R"(", "rom": "card.rom" } ] })";
}

// The standard CRC-32, bit by bit.
std::uint32_t crc32Of(const Bytes& data) {
    // The register starts as all ones and is complemented at the end, so empty data gives 0.
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : data) {
        crc ^= byte;
        // Bits leave at the low end. When the bit shifted out is 1 the reflected polynomial is
        // folded in, otherwise the register is just shifted.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The fixture is empty on purpose: each test makes its own directory, images and harness, since a
// run changes files and the contents of the part.
class EveryPart : public ::testing::TestWithParam<Part> {};

TEST_P(EveryPart, SaveWritesTheImageAsTheRomHoldsIt) {
    ScratchDir dir;
    const Bytes image = test::makeNvImage(kImageSize, kDevice, 21);
    dir.write("card.rom", image);
    SimHarness sim(machineWith(GetParam()));
    const test::ProgramResult result = sim.runProgram({"-s", "OUT.BIN"});
    EXPECT_EQ(result.status, 0);
    // The whole output is compared, so an extra, missing or reordered line fails the test for that
    // part.
    EXPECT_EQ(result.output, std::string(kStart) + kChipLine + "Opened OUT.BIN successfully.\n" +
                                 "Checking for supported EEPROM...\n" + "EEPROM man.ID,devcode " + GetParam().codes +
                                 "ROM size = 65536 bytes\n" + "Successfully created OUT.BIN.\n");
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 64 KiB strings.
    EXPECT_TRUE(dir.read("OUT.BIN") == std::string(image.begin(), image.end())) << "the saved file is the image";
}

TEST_P(EveryPart, ChecksumSumsTheImage) {
    ScratchDir dir;
    const Bytes image = test::makeNvImage(kImageSize, kDevice, 22);
    dir.write("card.rom", image);
    // The sum cannot overflow: 65536 bytes of 0xFF make 16711680. Only its low 16 bits are
    // printed, so a sum of 0x12345 would show as 2345.
    unsigned sum = 0;
    for (const std::uint8_t b : image) sum += b;
    char line[64];
    std::snprintf(line, sizeof line, "\nROM Check Sum (fill unused with ffh) = %04X\n", sum & 0xFFFF);
    SimHarness sim(machineWith(GetParam()));
    const test::ProgramResult result = sim.runProgram({"-c"});
    EXPECT_EQ(result.status, 0);
    // Full equality also shows that -c prints neither the chip line nor the EEPROM identification.
    EXPECT_EQ(result.output, std::string(kStart) + line);
}

TEST_P(EveryPart, ProgramWritesComparesAndReportsTheImage) {
    ScratchDir dir;
    // The card starts with a different image from the one in P.ROM, so a run that wrote nothing
    // could not pass the comparison at the end. Both images carry kDevice, which the ID match line
    // relies on.
    dir.write("card.rom", test::makeNvImage(kImageSize, kDevice, 23));
    const Bytes image = test::makeNvImage(kImageSize, kDevice, 24);
    dir.write("P.ROM", image);
    SimHarness sim(machineWith(GetParam()));
    const test::ProgramResult result = sim.runProgram({"-p", "P.ROM"});
    EXPECT_EQ(result.status, 0);
    const std::string& out = result.output;
    // rfind with position 0 can match only at the very start, which makes this a prefix test. The
    // output is checked in three pieces, start, write notice and end, and text between them is
    // left open.
    EXPECT_EQ(out.rfind(std::string(kStart) + kChipLine + "Opened P.ROM successfully.\n" +
                            "Checking for supported EEPROM...\n" + "EEPROM man.ID,devcode " + GetParam().codes +
                            "ROM file and chip PCI Vendor, Device IDs match.\n",
                        0),
              0u)
        << out;
    // The label says ~CRC32 and crc32Of already returns the complemented register, so the value is
    // printed as it is.
    char crcLine[64];
    std::snprintf(crcLine, sizeof crcLine, "EEPROM BIOS ~CRC32  is : %08Xh\n", crc32Of(image));
    const std::string tail = std::string("Writing Flash with file P.ROM.\n") +
                             "\nThe screen will go *BLANK* for several seconds during EEPROM write.\n";
    EXPECT_NE(out.find(tail), std::string::npos) << out;
    const std::string end = std::string("\nFlash Update Successful.\n") + "Comparing entire ROM.\n" +
                            "ROM size = 65536 bytes\n" +
                            "Compared EEPROM with P.ROM successfully, no miscompares.\n" +
                            "Getting ROM version and checksum.\n" + "ROM size = 65536 bytes\n" +
                            "EEPROM BIOS version is :  4.34.20.35\n" + crcLine;
    // Stops the test here if the output is too short; otherwise the subtraction below would wrap
    // to a huge position and substr would throw.
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);

    const std::vector<std::uint8_t>* contents = sim.machine().card(0).partContents();
    ASSERT_NE(contents, nullptr);
    // A part may be larger than the image, so the check is for at least its size, and only the
    // leading bytes are compared.
    ASSERT_GE(contents->size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), contents->begin())) << "the part holds the image";
    // The leading space and the line end make the match exact: a tone of 14000, or one lasting
    // 100, would not count.
    EXPECT_EQ(countOf(sim.machine().trace().text(), " tone 4000 10\n"), 1u) << "one success tone, no error tones";
}

std::string partName(const ::testing::TestParamInfo<Part>& info) { return info.param.name; }

// Every row of kParts runs through all three tests, so a new part needs only a new row.
INSTANTIATE_TEST_SUITE_P(Catalogue, EveryPart, ::testing::ValuesIn(kParts), partName);

}  // namespace
}  // namespace vorlex
