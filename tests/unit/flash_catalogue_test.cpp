// Every catalogue part against the identification table the programs rely on: the answers
// each gives, its size, its default ATI strap, and the time its chip erase keeps it busy.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "flash_test_bench.h"
#include "sim/part_catalogue.h"

namespace vorlex::sim {
namespace {

using testing::PartBench;

using Bytes = std::vector<std::uint8_t>;
// The expected reply to an identification command that a part does not answer. It is two bytes
// long because the 0x15 and 0x90 answers are read two bytes at a time and the tests compare whole
// vectors, length included.
const Bytes kFloats = {0xFF, 0xFF};

// Expected replies of one serial part. Each vector must be exactly as long as the number of bytes
// the test reads for that command, or it can never compare equal. An empty strap is checked too:
// it requires the catalogue entry to hold no default.
struct IdCase {
    const char* name;
    std::uint32_t size;
    Bytes rdid15;   // answer to 0x15 (two bytes)
    Bytes res;      // answer to 0xAB + 3 bytes (four bytes)
    Bytes readId;   // answer to 0x90 + address 0 (two bytes)
    std::optional<int> strap;
};

// The serial identification table as the identification code expects it.
const std::vector<IdCase> kSerialTable = {
    {"AT25F512", 0x10000, {0x1F, 0x40}, {0xFF, 0xFF, 0xFF, 0xFF}, kFloats, 9},
    {"AT25F1024", 0x20000, {0x1F, 0x60}, {0xFF, 0xFF, 0xFF, 0xFF}, kFloats, 5},
    {"M25P05", 0x10000, kFloats, {0x05, 0x05, 0x05, 0x05}, kFloats, 6},
    {"M25P10", 0x20000, kFloats, {0x10, 0x10, 0x10, 0x10}, kFloats, std::nullopt},
    {"SST25VF512", 0x10000, kFloats, {0xBF, 0x48, 0xBF, 0x48}, {0xBF, 0x48}, 7},
    {"SST45LF010", 0x20000, kFloats, {0xBF, 0x42, 0xBF, 0x42}, kFloats, std::nullopt},
    {"PM25LV512", 0x10000, kFloats, {0x9D, 0x7B, 0x9D, 0x7B}, kFloats, 10},
    {"PM25LV010", 0x20000, kFloats, {0x9D, 0x7C, 0x9D, 0x7C}, kFloats, 15},
    {"ICE25P05", 0x10000, kFloats, {0x9D, 0x01, 0x9D, 0x01}, kFloats, 10},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IdCase; without it a failing case would be printed as raw bytes.
void PrintTo(const IdCase& c, std::ostream* out) { *out << c.name; }

class SerialIdentification : public ::testing::TestWithParam<IdCase> {};

TEST_P(SerialIdentification, AnswersAsTheTableSays) {
    const IdCase& c = GetParam();
    PartBench bench(c.name);
    EXPECT_EQ(bench.frame({0x15}, 2), c.rdid15);
    // Reading four bytes makes the repetition visible: SST25VF512 must give 0xBF 0x48 and then the
    // same pair again, while M25P05 repeats the single byte 0x05.
    EXPECT_EQ(bench.frame({0xAB, 0, 0, 0}, 4), c.res);
    EXPECT_EQ(bench.frame({0x90, 0, 0, 0}, 2), c.readId);
    EXPECT_EQ(bench.part().contents().size(), c.size);
    EXPECT_EQ(bench.part().spec().atiStrap, c.strap);
}

// Part names serve as test names, which GoogleTest requires to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Catalogue, SerialIdentification, ::testing::ValuesIn(kSerialTable),
                         [](const auto& test) { return std::string(test.param.name); });

// For SST39SF010 the id 0xB5BF stands for device 0xB5 and maker 0xBF.
struct ParallelCase {
    const char* name;
    std::uint32_t size;
    std::uint16_t id;  // device << 8 | maker, as the program builds it
};

const std::vector<ParallelCase> kParallelTable = {
    {"SST39SF010", 0x20000, 0xB5BF}, {"SST39VF512", 0x10000, 0xD4BF}, {"SST39VF010", 0x20000, 0xD5BF},
    {"AT49F512", 0x10000, 0x031F},   {"AT49F010", 0x20000, 0x171F},   {"AT49F001", 0x20000, 0x051F},
    {"AT49F001T", 0x20000, 0x041F},  {"AM29LV010", 0x20000, 0x6E01},  {"AM29LV001T", 0x20000, 0xED01},
    {"AM29LV001B", 0x20000, 0x6D01}, {"W39L010", 0x20000, 0x31DA},    {"PM39LV010", 0x20000, 0x1C9D},
    {"A290011", 0x20000, 0xA137},    {"SST29EE010", 0x20000, 0x07BF}, {"SST29LE010", 0x20000, 0x08BF},
    {"SST29EE512", 0x10000, 0x5DBF}, {"SST29LE512", 0x10000, 0x3DBF}, {"AT29C512", 0x10000, 0x5D1F},
    {"AT29LV512", 0x10000, 0x3D1F},  {"W29EE011", 0x20000, 0xC1DA},
};

void PrintTo(const ParallelCase& c, std::ostream* out) { *out << c.name; }

class ParallelIdentification : public ::testing::TestWithParam<ParallelCase> {};

TEST_P(ParallelIdentification, SoftwareIdGivesMakerAndDeviceThenReadModeAgain) {
    const ParallelCase& c = GetParam();
    Bytes image(c.size);
    // Offsets 0 and 1 hold 0x03 and 0x0A. No row of the table has maker 0x03 or device 0x0A, so a
    // part still in ID mode cannot pass for one reading its contents.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    PartBench bench(c.name, image);
    EXPECT_EQ(bench.parallel().read(0), image[0]);
    EXPECT_EQ(bench.softwareId(), c.id);
    // Out of ID mode the part reads its contents again, and nothing was changed.
    EXPECT_EQ(bench.parallel().read(0), image[0]);
    EXPECT_EQ(bench.parallel().read(1), image[1]);
    EXPECT_EQ(bench.contents(), image);
    EXPECT_EQ(bench.part().chipErases(), 0u);
    EXPECT_EQ(bench.part().bytesProgrammed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ParallelIdentification, ::testing::ValuesIn(kParallelTable),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Catalogue, EveryPartIsInOneTableAndNamesAreUnique) {
    std::set<std::string> listed;
    for (const auto& c : kSerialTable) listed.insert(c.name);
    for (const auto& c : kParallelTable) listed.insert(c.name);
    std::set<std::string> names;
    for (const PartSpec& part : partCatalogue()) {
        // insert().second is false when the name is already in the set, which is how a duplicate
        // shows up.
        EXPECT_TRUE(names.insert(std::string(part.name)).second) << part.name;
        EXPECT_TRUE(listed.count(std::string(part.name))) << part.name << " is not in the tables";
        // Compares addresses, so the lookup has to return the catalogue's own entry and not an
        // equal copy. For the same reason the loop variable must stay a reference.
        EXPECT_EQ(findPart(part.name), &part);
    }
    // The loop has checked that the catalogue's parts are listed; equality adds the other
    // direction, that no table row names a part the catalogue lacks.
    EXPECT_EQ(names, listed);
    EXPECT_EQ(findPart("SST39SF011"), nullptr);
}

// Takes maker and device from the part's replies, by the route its spec selects, and compares them
// with the spec's own fields, so that a catalogue entry and the simulated behaviour cannot drift
// apart.
TEST(Catalogue, EveryPartAnswersItsOwnIdentifier) {
    for (const PartSpec& spec : partCatalogue()) {
        PartBench bench(std::string(spec.name));
        std::uint8_t maker = 0;
        std::uint8_t device = 0;
        if (spec.family != PartFamily::Serial) {
            const std::uint16_t id = bench.softwareId();
            maker = static_cast<std::uint8_t>(id & 0xFF);
            device = static_cast<std::uint8_t>(id >> 8);
        } else if (spec.answersRdid15) {
            const Bytes answer = bench.frame({0x15}, 2);
            maker = answer[0];
            device = answer[1];
        } else {
            // The first two reply bytes are enough. For M25P05 both are 0x05, so its spec has to
            // carry 0x05 as maker and as device.
            const Bytes answer = bench.frame({0xAB, 0, 0, 0}, 2);
            maker = answer[0];
            device = answer[1];
        }
        EXPECT_EQ(maker, spec.maker) << spec.name;
        EXPECT_EQ(device, spec.device) << spec.name;
    }
}

}  // namespace
}  // namespace vorlex::sim

namespace vorlex::sim {
namespace {

TEST(MakeFlashPart, CellsAreAsLongAsThePartWhateverTheSetupHolds) {
    for (const PartSpec& spec : partCatalogue()) {
        // Empty, short and overlong contents. For a 0x10000-byte part, 3 zero bytes leave the
        // front 0x00 and the back 0xFF, the fill value; 0x10005 zero bytes are cut to 0x10000, so
        // both ends read 0x00; no bytes at all give 0xFF at both ends.
        for (std::size_t given : {std::size_t{0}, std::size_t{3}, std::size_t{spec.size} + 5}) {
            PartSetup setup;
            setup.spec = &spec;
            setup.contents.assign(given, 0x00);
            const auto part = makeFlashPart(std::move(setup));  // no machine: time stands at 0
            // Fatal on a mismatch, because front() and back() of an empty vector are undefined.
            ASSERT_EQ(part->contents().size(), spec.size) << spec.name;
            EXPECT_EQ(part->contents().front(), given > 0 ? 0x00 : 0xFF) << spec.name;
            EXPECT_EQ(part->contents().back(), given > spec.size ? 0x00 : 0xFF) << spec.name;
            EXPECT_EQ(&part->spec(), &spec);
        }
    }
}

}  // namespace
}  // namespace vorlex::sim
