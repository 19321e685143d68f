// The snapshot's part names: every name it can write is a part of the simulator's catalogue
// of the same size and codes, and a card with that part, taken again, gives the same name
// (a snapshot loaded back names its parts as the machine it was taken of).
#include <gtest/gtest.h>

#include <string>

#include "sim/part_catalogue.h"
#include "sim_harness.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_parts.h"

namespace vorlex {
namespace {

using test::Bytes;
using test::ScratchDir;
using test::SimHarness;

// Contents that show a byte read from the wrong place.
Bytes patterned(std::uint32_t size) {
    Bytes data(size);
    for (std::uint32_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    return data;
}

std::string atiMachine(const std::string& flash, const std::string& extra) {
    return R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": ")" + flash +
           R"(", "rom": "card.rom")" + extra + " } ] }";
}

std::string nvMachine(const std::string& flash) {
    return R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": ")" + flash +
           R"(", "rom": "card.rom" } ] })";
}

// The one card of a machine with the part partName, as a snapshot takes it; when the
// snapshot names that part, its contents are checked to be what the ROM file holds.
CardSnapshot snapshotOf(const std::string& machineJson, const std::string& partName, std::uint32_t partSize) {
    ScratchDir dir;
    const Bytes contents = patterned(partSize);
    dir.write("card.rom", contents);
    SimHarness sim(machineJson);
    MachineSnapshot snapshot;
    try {
        snapshot = takeMachineSnapshot(sim.platform());
    } catch (const sim::SimulationStop& stop) {
        ADD_FAILURE() << "the simulation stopped: " << stop.message;
    }
    EXPECT_EQ(snapshot.cards.size(), 1u);
    if (snapshot.cards.empty()) return {};
    const CardSnapshot& card = snapshot.cards[0];
    if (card.flash == partName) {
        EXPECT_TRUE(card.contents == contents) << machineJson;
    }
    // Identification leaves the part as it was.
    EXPECT_EQ(*sim.machine().card(0).partContents(), contents) << machineJson;
    return card;
}

TEST(SnapshotParts, EveryAtiParallelNameIsThatCataloguePart) {
    for (const AtiParallelRow& row : atiParallelParts()) {
        const sim::PartSpec* part = sim::findPart(row.part.name);
        ASSERT_NE(part, nullptr) << row.part.name;
        EXPECT_NE(part->family, sim::PartFamily::Serial) << row.part.name;
        EXPECT_EQ(part->size, row.part.size) << row.part.name;
        EXPECT_EQ(row.id, part->device << 8 | part->maker) << row.part.name;
        EXPECT_EQ(row.pageSize, part->family == sim::PartFamily::ParallelPageWrite ? part->pageSize : 0u)
            << row.part.name;
    }
}

TEST(SnapshotParts, EverySerialAndNvidiaNameIsACataloguePartOfItsSize) {
    for (const AtiSerialRow& row : atiSerialParts()) {
        const sim::PartSpec* part = sim::findPart(row.part.name);
        ASSERT_NE(part, nullptr) << row.part.name;
        EXPECT_EQ(part->family, sim::PartFamily::Serial) << row.part.name;
        EXPECT_EQ(part->size, row.part.size) << row.part.name;
    }
    for (const NvPartRow& row : nvParts()) {
        const sim::PartSpec* part = sim::findPart(row.part.name);
        ASSERT_NE(part, nullptr) << row.part.name;
        EXPECT_EQ(part->size, row.part.size) << row.part.name;
        EXPECT_EQ(row.serial, part->family == sim::PartFamily::Serial) << row.part.name;
    }
}

TEST(SnapshotParts, AtiParallelPartsIdentifyBackInEitherWiring) {
    for (const AtiParallelRow& row : atiParallelParts()) {
        const std::string name(row.part.name);
        for (const char* wiring : {"straight", "remapped"}) {
            const CardSnapshot card = snapshotOf(atiMachine(name, std::string(R"(, "wiring": ")") + wiring + "\""),
                                                 name, row.part.size);
            EXPECT_EQ(card.flash, name) << wiring;
            EXPECT_EQ(card.wiring, wiring) << name;
            EXPECT_EQ(card.flashAnswer, "") << name << " " << wiring;
        }
    }
}

TEST(SnapshotParts, TheInvertedBoardIsFoundInvertedWiring) {
    // The chip whose board inverts the ROM lines, with private id 0 and a parallel strap.
    const CardSnapshot card = snapshotOf(
        R"({ "cards": [ { "vendor": "ati", "device": "0x514c", "bus": 1, "slot": 0, "flash": "SST39SF010",
             "rom": "card.rom", "wiring": "inverted" } ] })",
        "SST39SF010", 0x20000);
    EXPECT_EQ(card.flash, "SST39SF010");
    EXPECT_EQ(card.wiring, "inverted");
}

const int kSerialStraps[] = {5, 6, 7, 9, 10, 11, 12, 15};

// Every serial part of the catalogue under every serial strap: a name the snapshot gives is
// one whose card, taken again under the same strap, gives that name again; a part it cannot
// name is written as the ROM type the identification found, or as not answering (the
// SST45LF010 never reports itself ready to the chip's controller).
TEST(SnapshotParts, AtiSerialNamesIdentifyBackUnderTheirStrap) {
    for (const sim::PartSpec& part : sim::partCatalogue()) {
        if (part.family != sim::PartFamily::Serial) continue;
        for (const int strap : kSerialStraps) {
            const std::string extra = R"(, "strap": )" + std::to_string(strap);
            const CardSnapshot card = snapshotOf(atiMachine(std::string(part.name), extra), std::string(part.name), part.size);
            ASSERT_EQ(card.strap, strap);
            if (card.flash.empty()) {
                EXPECT_FALSE(card.flashAnswer.empty()) << part.name << " strap " << strap;
                continue;
            }
            const sim::PartSpec* named = sim::findPart(card.flash);
            ASSERT_NE(named, nullptr) << card.flash;
            const CardSnapshot again = snapshotOf(atiMachine(card.flash, extra), card.flash, named->size);
            EXPECT_EQ(again.flash, card.flash) << part.name << " strap " << strap;
        }
    }
}

// With the strap a board comes with, each part the serial table names is named itself.
TEST(SnapshotParts, AtiSerialPartsOnTheirOwnStrapAreNamedThemselves) {
    for (const AtiSerialRow& row : atiSerialParts()) {
        const sim::PartSpec* part = sim::findPart(row.part.name);
        ASSERT_NE(part, nullptr);
        const int strap = row.strap != kAnyStrap ? row.strap : part->atiStrap.value_or(row.romid);
        const CardSnapshot card =
            snapshotOf(atiMachine(std::string(row.part.name), R"(, "strap": )" + std::to_string(strap)),
                       std::string(row.part.name), part->size);
        EXPECT_EQ(card.flash, row.part.name) << "strap " << strap;
    }
}

TEST(SnapshotParts, NvidiaPartsIdentifyBack) {
    for (const NvPartRow& row : nvParts()) {
        const CardSnapshot card = snapshotOf(nvMachine(std::string(row.part.name)), std::string(row.part.name), row.part.size);
        EXPECT_EQ(card.flash, row.part.name);
        EXPECT_EQ(card.flashAnswer, "") << row.part.name;
    }
}

}  // namespace
}  // namespace vorlex
