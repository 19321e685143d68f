// EEPROM identification: the identification table, and the serial sequences against
// scripted parts that answer each ID command as the parts in the field do.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "nv/eeprom.h"
#include "nv_bench.h"
#include "recording_serial_part.h"

namespace vorlex {
namespace {

using test::NvBench;
using testing::RecordingSerialPart;
using Frame = RecordingSerialPart::Frame;

TEST(EepromIdTable, EveryRowNamesAPartTheDriverCanProgram) {
    int count = 0;
    const EepromIdRow* rows = eepromIdTable(&count);
    ASSERT_EQ(count, 33);
    std::set<std::pair<int, int>> pairs;
    for (int i = 0; i < count; ++i) {
        // A row of class None would be a part that is identified but has no way to be programmed.
        EXPECT_NE(eeprom_class(rows[i].id), EepromClass::None) << rows[i].message;
        for (BYTE maker : rows[i].makers) {
            // A row may list several makers for one device code; 0 marks an unused slot.
            if (maker == 0) continue;
            // insert reports false for a pair already seen. Two rows with the same maker and
            // device would make the lookup depend on their order.
            EXPECT_TRUE(pairs.insert({maker, rows[i].device}).second) << "pair twice: " << rows[i].message;
        }
    }
    // Every part the driver knows has a row, but the one it cannot program.
    for (int id = 1; id <= kLastEepromId; ++id) {
        bool found = false;
        for (int i = 0; i < count; ++i) found = found || rows[i].id == id;
        // Checks both directions: each known ID must have a row, and the one excepted here must
        // have none.
        EXPECT_EQ(found, id != EEPROM_ID_ATMEL_29LV_BV010A) << id;
    }
}

TEST(EepromIdTable, MakerGroupsShareTheirDeviceCodes) {
    struct Case {
        BYTE maker, device;
        TX_EEPROM_ID id;
    };
    // The first four cases pair a device code with a maker other than the one the part is named
    // for: 0xDA with 0x48, for instance, still finds the SST 25VF512.
    for (const Case c : {Case{0xDA, 0x48, EEPROM_ID_SST_25VF512}, Case{0x37, 0xC1, EEPROM_ID_WINBOND_W29C011A_W29EE011},
                         Case{0x5E, 0x05, EEPROM_ID_ST_M25P05}, Case{0x20, 0x7B, EEPROM_ID_PMC_PM25LV512},
                         Case{0x01, 0xED, EEPROM_ID_AMD_29LV001T}, Case{0x01, 0x6D, EEPROM_ID_AMD_29LV001B}}) {
        const EepromIdRow* row = findEepromIdRow(c.maker, c.device);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->id, c.id);
    }
    ASSERT_NE(findEepromIdRow(0x9D, 0x7C), nullptr);
    EXPECT_EQ(findEepromIdRow(0x9D, 0x7C)->id, EEPROM_ID_PMC_PM25LV010) << "the PMC part's own maker code";
    EXPECT_EQ(findEepromIdRow(0x9D, 0xB5), nullptr) << "0xB5 is only in the SST group";
    EXPECT_EQ(findEepromIdRow(0x1F, 0x48), nullptr);
    // Unused slots hold 0, so a lookup that did not skip them could match on maker 0.
    EXPECT_EQ(findEepromIdRow(0x00, 0x00), nullptr) << "an unused maker slot is no maker";
}

// Each command (the first bytes of a frame) and the byte series the part answers it with;
// no command of a row begins with another.
using Answers = std::vector<std::pair<std::vector<BYTE>, std::vector<BYTE>>>;

// A serial part answering each command with its byte series.
std::unique_ptr<RecordingSerialPart> answering(Answers answers) {
    // The answers are captured by value because the part calls this function long after answering
    // has returned.
    return std::make_unique<RecordingSerialPart>([answers](const Frame& f) -> std::uint8_t {
        for (const auto& [command, reply] : answers) {
            // The size is tested first, since std::equal would otherwise read past the end of a
            // frame still shorter than the command.
            if (f.size() < command.size() || !std::equal(command.begin(), command.end(), f.begin())) continue;
            // k is the number of frame bytes after the command. For 0x15 answered by 1F 60, a
            // frame of one byte gets 1F, a frame of two gets 60, and longer ones get FF.
            const std::size_t k = f.size() - command.size();
            return k < reply.size() ? reply[k] : 0xFF;
        }
        return 0xFF;
    });
}

// The commands field shows how far the driver went before it accepted an answer, which the
// resulting ID alone would not tell.
struct SerialCase {
    const char* what;
    Answers answers;
    TX_EEPROM_ID id;
    std::string output;
    std::vector<BYTE> commands;  // first byte of each frame, in order
};

TEST(SerialIdentification, SequencesAsThePartsAnswer) {
    const std::string codes = "EEPROM man.ID,devcode ";
    // The commands are tried in the order 0x15, 0xAB, 0x90, and 0x90 is sent twice, for addresses
    // 0 and 1. In the late cases the reply has to be shifted left by one bit: 5F 80 becomes BF and
    // 24 00 becomes 48. After the continuation code 7F the next byte is passed over, so 7F 12 9D
    // 7B gives maker 9D and device 7B.
    const std::vector<SerialCase> cases = {
        {"0x15 answered by an Atmel part", {{{0x15}, {0x1F, 0x60}}}, EEPROM_ID_ATMEL_AT25F1024,
         codes + "(1F,60) : Atmel S2.7-3.6V AT25F1024 Flash EEPROM\n", {0x15}},
        {"0x15 answer with the continuation code", {{{0x15}, {0x7F, 0x12, 0x9D, 0x7B}}}, EEPROM_ID_PMC_PM25LV512,
         codes + "(9D,7B) : PMC 3.3V Pm25LV512 Flash EEPROM\n", {0x15}},
        {"0xAB answer of another maker", {{{0xAB, 0, 0, 0}, {0x05, 0x05}}}, EEPROM_ID_ST_M25P05,
         codes + "(20,05) : ST M25P05 Flash EEPROM\n", {0x15, 0xAB}},
        {"0xAB answer of SST", {{{0xAB, 0, 0, 0}, {0xBF, 0x48}}}, EEPROM_ID_SST_25VF512,
         codes + "(BF,48) : SST 2.7-3.6V 25VF512 Flash EEPROM\n", {0x15, 0xAB}},
        {"0x90 answered one bit late",
         {{{0x90, 0, 0, 0}, {0x5F, 0x80}}, {{0x90, 0, 0, 1}, {0x24, 0x00}}}, EEPROM_ID_SST_25VF512,
         codes + "(BF,48) : SST 2.7-3.6V 25VF512 Flash EEPROM\n", {0x15, 0xAB, 0x90, 0x90}},
        {"0xAB answered with zeros, then 0x90", {{{0xAB, 0, 0, 0}, {0x00, 0x00}}, {{0x90, 0, 0, 0}, {0x4E, 0x80}},
                                                 {{0x90, 0, 0, 1}, {0x00, 0x80}}},
         EEPROM_ID_TENX_ICE25P05, codes + "(9D,01) : TENX 3.3V ICE25P05 EEPROM\n", {0x15, 0xAB, 0x90, 0x90}},
        {"nothing answers", {}, EEPROM_ID_unknown, codes + "(20,FF) : Supported EEPROM not found.\n",
         {0x15, 0xAB, 0x90, 0x90}},
    };
    for (const SerialCase& c : cases) {
        NvBench bench("");
        auto part = answering(c.answers);
        // The reference is taken before the pointer is moved into the bench. Moving a unique_ptr
        // leaves the object where it is, so the recorded frames can still be read afterwards.
        RecordingSerialPart& rec = *part;
        bench.usePart(std::move(part));
        ASSERT_EQ(bench.run().nv.chip_flag, 1) << "a serial part sets the strap bits";
        // Starts as a real part that no case expects, so the check shows that the call stored its
        // own result, including the unknown ID.
        TX_EEPROM_ID id = EEPROM_ID_SST_29EE512;
        // The call returns true even when nothing answers; only the ID tells that no supported
        // part was found.
        EXPECT_EQ(checkFOR_EEPROM(bench.run(), 0x322, &id), NVBOOL_True) << c.what;
        EXPECT_EQ(id, c.id) << c.what;
        EXPECT_EQ(bench.output(), c.output) << c.what;
        std::vector<BYTE> commands;
        // An empty frame is noted as 0 so that its missing first byte is not read.
        for (const Frame& f : rec.frames()) commands.push_back(f.empty() ? 0 : f[0]);
        EXPECT_EQ(commands, c.commands) << c.what;
        // From here on the checks cover what the call leaves behind: whole frames, the part
        // deselected, bypass off and the PROM pins disabled, whichever command succeeded.
        EXPECT_EQ(rec.brokenFrames(), 0) << c.what;
        EXPECT_FALSE(rec.selected()) << c.what;
        EXPECT_EQ(bench.reg(sim::nvreg::kSerialControl) & sim::nvreg::kSerialBypass, 0u) << c.what;
        EXPECT_EQ(bench.reg(sim::nvreg::kPromEnable), 1u) << "the PROM pins are disabled again";
    }
}

TEST(SerialIdentification, StuckPromPinsEndItBeforeAnyCommand) {
    NvBench bench("\"faults\": [\"prom-stuck\"]");
    // This part would answer 0x15 with a known ID, so the failure can come only from the stuck
    // pins.
    auto part = answering({{{0x15}, {0x1F, 0x60}}});
    RecordingSerialPart& rec = *part;
    bench.usePart(std::move(part));
    TX_EEPROM_ID id = EEPROM_ID_SST_29EE512;
    EXPECT_EQ(checkFOR_EEPROM(bench.run(), 0x322, &id), NVBOOL_False);
    // The ID is overwritten on failure too, so a caller does not keep the value it passed in.
    EXPECT_EQ(id, EEPROM_ID_unknown);
    EXPECT_EQ(bench.output(), "Error: Could not enable the PROM pins!\n");
    EXPECT_TRUE(rec.frames().empty());
}

}  // namespace
}  // namespace vorlex
