// The EEPROM driver against every EEPROM part of the simulated catalogue: each part answers
// the identification as the table expects, and erases and programs with its class.
#include <gtest/gtest.h>

#include "nv/eeprom.h"
#include "nv_bench.h"
#include "nv_images.h"

namespace vorlex {
namespace {

using test::Bytes;
using test::NvBench;

// Runs every row of a part table through two parameterized suites. A row names a simulated part
// and gives the identification line, id and class expected of it; cardKeys turns the row into the
// settings of a fresh NvBench, and the test then drives the real entry points on that bench. The
// identification suite asks for the id and checks that the part is unchanged and readable
// afterwards. The programming suite erases first and programs second, then checks the contents,
// the registers and the progress dots. Rows with a late answer go through identification alone.
struct PartCase {
    const char* part;
    // Compared in full after the prefix "EEPROM man.ID,devcode ", so the text has to keep its
    // closing newline.
    const char* codes;  // as printed
    TX_EEPROM_ID id;
    EepromClass cls;
    const char* faults = "";
};

// GoogleTest prints a failing parameter through this operator; without it the message would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PartCase& c) { return out << c.part << c.faults; }

// Both suites take their cases from this table, so one new row adds two tests. Part names have to
// be unique here, because caseName builds the test name from them and GoogleTest rejects
// duplicates.
const PartCase kCatalogue[] = {
    {"SST39SF010", "(BF,B5) : SST 2.7-3.6V 39SF010 Flash EEPROM\n", EEPROM_ID_SST_39SF010, EepromClass::ParallelByte},
    {"SST39VF512", "(BF,D4) : SST 2.7-3.6V 39VF512 Flash EEPROM\n", EEPROM_ID_SST_39VF512, EepromClass::ParallelByte},
    {"SST39VF010", "(BF,D5) : SST 2.7-3.6V 39VF010 Flash EEPROM\n", EEPROM_ID_SST_39VF010, EepromClass::ParallelByte},
    {"AT49F512", "(1F,03) : Atmel 5.0,3.0,2.7V 49F/BV512 Flash ROM\n", EEPROM_ID_ATMEL_49F512, EepromClass::ParallelByte},
    {"AT49F010", "(1F,17) : Atmel 5.0/3.0/2.7V 49F/LV/BV010 Flash ROM\n", EEPROM_ID_ATMEL_49F010, EepromClass::ParallelByte},
    {"AT49F001", "(1F,05) : Atmel 5.0V-only 49F001 Flash ROM\n", EEPROM_ID_ATMEL_49F001, EepromClass::ParallelByte},
    {"AT49F001T", "(1F,04) : Atmel 5.0V-only 49F001T Flash ROM\n", EEPROM_ID_ATMEL_49F001T, EepromClass::ParallelByte},
    {"AM29LV010", "(01,6E) : AMD 2.7V-only 29LV010 Page Mode EEPROM\n", EEPROM_ID_AMD_29LV010, EepromClass::ParallelByte},
    {"AM29LV001T", "(01,ED) : AMD 2.7V-only 29LV001BB Page Mode EEPROM\n", EEPROM_ID_AMD_29LV001T, EepromClass::ParallelByte},
    {"AM29LV001B", "(01,6D) : AMD 2.7V-only 29LV001BT Page Mode EEPROM\n", EEPROM_ID_AMD_29LV001B, EepromClass::ParallelByte},
    {"W39L010", "(DA,31) : WINBOND 3.3V W39L010P Flash EEPROM\n", EEPROM_ID_WINBOND_W39L010P, EepromClass::ParallelByte},
    {"PM39LV010", "(9D,1C) : PMC 3.3V Pm39LV010R EEPROM\n", EEPROM_ID_PMC_PM39LV010R, EepromClass::ParallelByte},
    {"A290011", "(37,A1) : AMIC 5V A290011 Flash EEPROM\n", EEPROM_ID_AMIC_A290011, EepromClass::ParallelByte},
    {"SST29EE010", "(BF,07) : SST 5.0V-only 29EE010 Page Mode EEPROM\n", EEPROM_ID_SST_29EE010, EepromClass::ParallelPage},
    {"SST29LE010", "(BF,08) : SST 2.9/2.7V 29LE/VE010 Page Mode EEPROM\n", EEPROM_ID_SST_29LE_VE010, EepromClass::ParallelPage},
    {"SST29EE512", "(BF,5D) : SST 5.0V-only 29EE512 Page Mode EEPROM\n", EEPROM_ID_SST_29EE512, EepromClass::ParallelPage},
    {"SST29LE512", "(BF,3D) : SST 2.9/2.7V 29LE/VE512 Page Mode EEPROM\n", EEPROM_ID_SST_29LE_VE512, EepromClass::ParallelPage},
    {"AT29C512", "(1F,5D) : Atmel 5.0,3.0,2.7V 29C512 Flash ROM\n", EEPROM_ID_ATMEL_29C512, EepromClass::ParallelPage},
    {"AT29LV512", "(1F,3D) : Atmel 3.0V 29LV512 Flash ROM\n", EEPROM_ID_ATMEL_29LV512, EepromClass::ParallelPage},
    {"W29EE011", "(DA,C1) : WINBOND 5V W29C011A/W29EE011 Flash EEPROM\n", EEPROM_ID_WINBOND_W29C011A_W29EE011, EepromClass::ParallelPage},
    {"AT25F512", "(1F,40) : Atmel S2.7-3.6V AT25F512 Flash EEPROM\n", EEPROM_ID_ATMEL_AT25F512, EepromClass::PageSerialErase62},
    {"AT25F1024", "(1F,60) : Atmel S2.7-3.6V AT25F1024 Flash EEPROM\n", EEPROM_ID_ATMEL_AT25F1024, EepromClass::PageSerialErase62},
    {"M25P05", "(20,05) : ST M25P05 Flash EEPROM\n", EEPROM_ID_ST_M25P05, EepromClass::PageSerialEraseC7},
    {"M25P10", "(20,10) : ST M25P10 Flash EEPROM\n", EEPROM_ID_ST_M25P10, EepromClass::PageSerialEraseC7},
    {"SST25VF512", "(BF,48) : SST 2.7-3.6V 25VF512 Flash EEPROM\n", EEPROM_ID_SST_25VF512, EepromClass::AutoIncrement},
    {"SST45LF010", "(BF,42) : SST 2.7-3.6V 45LF010 Flash EEPROM\n", EEPROM_ID_SST_45LF010, EepromClass::ByteCommand},
    {"PM25LV512", "(9D,7B) : PMC 3.3V Pm25LV512 Flash EEPROM\n", EEPROM_ID_PMC_PM25LV512, EepromClass::PageSerialEraseC7},
    {"PM25LV010", "(9D,7C) : PMC 3.3V Pm25LV010 Flash EEPROM\n", EEPROM_ID_PMC_PM25LV010, EepromClass::PageSerialEraseC7},
    {"ICE25P05", "(9D,01) : TENX 3.3V ICE25P05 EEPROM\n", EEPROM_ID_TENX_ICE25P05, EepromClass::PageSerialEraseC7},
};

// Builds a fragment of settings without enclosing braces. The late-id row gives "flash":
// "SST25VF512", "faults": ["late-id"]. Values are pasted in unescaped, so they must not contain
// quotes.
std::string cardKeys(const PartCase& c, const std::string& more = "") {
    std::string keys = std::string("\"flash\": \"") + c.part + "\"";
    // Tests the first character, so the pointer may not be null; a row that names no fault adds no
    // key.
    if (*c.faults) keys += std::string(", \"faults\": [\"") + c.faults + "\"]";
    if (!more.empty()) keys += ", " + more;
    return keys;
}

// Parts of revisions that answer 0x90 one bit late and ignore 0xAB.
const PartCase kLateId[] = {
    {"SST25VF512", "(BF,48) : SST 2.7-3.6V 25VF512 Flash EEPROM\n", EEPROM_ID_SST_25VF512, EepromClass::AutoIncrement, "late-id"},
};

// Two fixture types, because suites are instantiated by type: this lets the late-id rows run here
// without also running the programming test.
class PartIdentification : public ::testing::TestWithParam<PartCase> {};
class PartProgramming : public ::testing::TestWithParam<PartCase> {};

TEST_P(PartIdentification, AsTheTableExpects) {
    const PartCase& c = GetParam();
    NvBench bench(cardKeys(c));
    // The two parallel classes are what remains. A new serial class has to be added to this list,
    // or its parts would be expected to report 0.
    const bool serial = c.cls == EepromClass::AutoIncrement || c.cls == EepromClass::ByteCommand ||
                        c.cls == EepromClass::PageSerialErase62 || c.cls == EepromClass::PageSerialEraseC7;
    EXPECT_EQ(bench.run().nv.chip_flag, serial ? 1 : 0) << "the straps report the part's kind";
    // Kept as a separate copy, so that the later comparison is against the state before
    // identification.
    const Bytes before = bench.contents();
    // No row expects this starting value, so a call that reports success without storing an id
    // still fails.
    TX_EEPROM_ID id = EEPROM_ID_unknown;
    EXPECT_EQ(checkFOR_EEPROM(bench.run(), 0x322, &id), NVBOOL_True);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(eeprom_class(id), c.cls);
    EXPECT_EQ(bench.output(), std::string("EEPROM man.ID,devcode ") + c.codes);
    EXPECT_EQ(bench.contents(), before) << "identification changes nothing";
    // The part is back in read mode: the PROM window shows its contents.
    ASSERT_EQ(enable_prom(bench.run(), 0x322), NVBOOL_True);
    const ByteView prom = prom_window(bench.run());
    // Offsets 0 and 1 are where a parallel flash part left in identification mode shows its codes
    // in place of data; 0xFFFF is the last byte of 64 KiB.
    for (DWORD a : {0u, 1u, 0x1234u, 0xFFFFu}) EXPECT_EQ(static_cast<BYTE>(prom[a]), before[a]) << a;
    disable_prom(bench.run(), 0x322);
}

TEST_P(PartProgramming, ErasesAndProgramsA64KiBImage) {
    const PartCase& c = GetParam();
    // The part starts with other contents, so that a missing erase shows.
    test::ScratchDir dir;
    // Differs from the new image in the last argument, 7 against 1. Flash programming can clear
    // bits but not set them, so leftovers of this image would spoil the new one.
    const Bytes old = test::makeNvImage(0x10000, 0x0322, 7);
    dir.write("old.rom", old);
    NvBench bench(cardKeys(c, "\"rom\": \"old.rom\""));
    const Bytes image = test::makeNvImage(0x10000, 0x0322, 1);
    vorlex::Run& run = bench.run();
    // Has to succeed for the parts that need no separate erase as well; the erase count below
    // tells the two kinds apart.
    EXPECT_EQ(chip_erase(run, c.id, 0x322, NVBOOL_False), NVBOOL_True);
    const DWORD done = Pelquin_ProgramBuffer(run, c.id, 0x322, image.data(), 0, static_cast<int>(image.size()));
    EXPECT_EQ(done, image.size());
    const Bytes& after = bench.contents();
    // Stops here if the part is too small, since std::equal would otherwise read past the end of
    // its contents.
    ASSERT_GE(after.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin())) << "the image is in the part";
    // Covers the upper half of a 128 KiB part and does not run at all for one of exactly 64 KiB.
    // The assertion ends the test at the first bad offset.
    for (std::size_t a = image.size(); a < after.size(); ++a) ASSERT_EQ(after[a], 0xFF) << "erased beyond the image at " << a;
    // Goes by id and not by class: W29EE011 is ParallelPage too, yet one chip erase is expected of
    // it.
    const bool erases = c.id != EEPROM_ID_SST_29EE512 && c.id != EEPROM_ID_SST_29LE_VE512 && c.id != EEPROM_ID_SST_29EE010 &&
                        c.id != EEPROM_ID_SST_29LE_VE010 && c.id != EEPROM_ID_ATMEL_29C512 && c.id != EEPROM_ID_ATMEL_29LV512;
    EXPECT_EQ(bench.card().chipErases(), erases ? 1u : 0u);
    EXPECT_EQ(bench.reg(sim::nvreg::kPromEnable), 1u) << "the PROM pins are disabled again";
    EXPECT_EQ(bench.reg(sim::nvreg::kSerialControl) & sim::nvreg::kSerialBypass, 0u);
    // One tick every 2048 bytes: 32 dots for 64 KiB; the auto-increment part counts from
    // its second byte and so has 31.
    const std::string& out = bench.output();
    const std::string blank = "\nThe screen will go *BLANK* for several seconds during EEPROM write.\n";
    ASSERT_NE(out.find(blank), std::string::npos);
    // Cutting after the programming message drops whatever the erase printed, its own dots
    // included. The rest must be dots alone, so an error message fails the comparison too.
    const std::string ticks = out.substr(out.find(blank) + blank.size());
    // 65535 bytes hold 31 full groups of 2048 with 2047 over, hence 31.
    EXPECT_EQ(ticks, std::string(c.cls == EepromClass::AutoIncrement ? 31 : 32, '.'));
}

// GoogleTest allows letters, digits and underscores in these names, so the hyphenated fault text
// cannot be used. Any fault gets the same suffix; a second fault for the same part in one suite
// would need another.
std::string caseName(const ::testing::TestParamInfo<PartCase>& param) {
    std::string name = param.param.part;
    if (*param.param.faults) name += "_late_id";
    return name;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, PartIdentification, ::testing::ValuesIn(kCatalogue), caseName);
INSTANTIATE_TEST_SUITE_P(LateId, PartIdentification, ::testing::ValuesIn(kLateId), caseName);
INSTANTIATE_TEST_SUITE_P(Catalogue, PartProgramming, ::testing::ValuesIn(kCatalogue), caseName);

}  // namespace
}  // namespace vorlex
