// The snapshot of a machine: a machine file whose cards and devices have the configuration
// headers of the machine's, taken without leaving a register changed; a card a driver holds,
// a part that does not answer and an identifier the catalogue does not know written as such,
// said on standard error and refused by vorlex-sim's reader with what is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ati_run.h"
#include "nv_images.h"
#include "program_images.h"
#include "recording_serial_part.h"
#include "sim/ati_card.h"
#include "sim/machine_file.h"
#include "sim/nv_card.h"
#include "sim_harness.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_platform.h"

namespace vorlex {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ScratchDir;
using test::SimHarness;

constexpr int kHeaderBytes = 0x40;
constexpr std::uint32_t kImageSize = 0x10000;

// A machine of every kind of card: an ATI card with a parallel part in remapped wiring on
// firmware-chosen addresses, an ATI card with a serial part on fixed addresses with its ROM
// base unassigned and decoding off, an NVIDIA card whose host clock the command driver
// clears, a display controller of another maker, and two other functions.
const char kMixedMachine[] = R"({
  "cards": [
    { "vendor": "ati", "device": "0x5159", "revision": "0x21", "bus": 1, "slot": 0, "class": "vga", "link": "agp",
      "flash": "AT49F010", "rom": "card0.rom", "wiring": "remapped", "private_id": 5,
      "registers": { "0x1c0": "0x0a000000", "0x19c": "0x00ffffff", "0x1a0": "0x12345678", "0x198": "0xfedcba98",
                     "0x30": "0x00000081" } },
    { "vendor": "ati", "device": "0x5159", "bus": 2, "slot": 4, "class": "display", "link": "pcie", "boot": false,
      "bars": { "0": "0xc0000000", "1": "0xd000", "2": "0xcfe00000" }, "rom_bar": "unassigned",
      "flash": "PM25LV010", "rom": "card1.rom", "strap": 15, "registers": { "0x1c4": "0x0000abcd" } },
    { "vendor": "nvidia", "device": "0x0141", "bus": 3, "slot": 0, "class": "vga", "link": "pcie", "boot": false,
      "rom_bar": "assigned", "rom_base": "0xf8000000", "flash": "SST25VF512", "rom": "card2.rom",
      "host_clock": "0x3f00a5a5" },
    { "vendor": "0x5333", "device": "0x8a22", "bus": 4, "slot": 1, "class": "vga", "link": "none", "boot": false }
  ],
  "devices": [ { "bus": 0, "slot": 0, "vendor": "0x8086", "device": "0x1237", "class": "0x060000" },
               { "bus": 0, "slot": 7, "vendor": "0x8086", "device": "0x7110", "class": "0x060100" } ]
})";

void writeMixedRoms(const ScratchDir& dir) {
    dir.write("card0.rom", test::programmableBios(kImageSize, test::kOldPattern));
    dir.write("card1.rom", test::programmableBios(kImageSize, test::kNewPattern));
    dir.write("card2.rom", test::makeNvImage(kImageSize, 0x0141, 7));
}

std::vector<std::uint32_t> header(sim::PciFunction& f) {
    std::vector<std::uint32_t> words;
    for (int reg = 0; reg < kHeaderBytes; reg += 4) words.push_back(f.configRead(static_cast<std::uint8_t>(reg), 4));
    return words;
}

// The registers of the cards' windows that the snapshot's opening and identification touch.
std::vector<std::uint32_t> touchedRegisters(sim::Machine& m) {
    std::vector<std::uint32_t> values;
    for (const int i : {0, 1})
        for (const std::uint32_t r : {0x1C0u, 0x1C4u, 0x19Cu, 0x1A0u, 0x198u, 0x30u, 0xE4u})
            values.push_back(m.card(static_cast<std::size_t>(i)).memoryRead(2, r, 4));
    for (const std::uint32_t r : {0x200u, 0x1204u, 0x1850u, 0xC040u, 0x101000u}) values.push_back(m.card(2).memoryRead(0, r, 4));
    return values;
}

TEST(Snapshot, MachineFileReadsBackWithTheMachinesHeadersPartsAndRegisters) {
    ScratchDir dir;
    writeMixedRoms(dir);
    SimHarness original(kMixedMachine);
    ASSERT_EQ(writeSnapshot(original.platform(), "twin"), 0) << original.output();
    SimHarness fresh(kMixedMachine);
    sim::Machine twin(sim::loadMachineFile("twin/machine.json"));
    ASSERT_EQ(twin.cardCount(), fresh.machine().cardCount());
    for (std::size_t i = 0; i < twin.cardCount(); ++i) {
        EXPECT_EQ(header(twin.card(i)), header(fresh.machine().card(i))) << "card " << i;
        const auto* part = fresh.machine().card(i).partContents();
        const auto* copy = twin.card(i).partContents();
        ASSERT_EQ(part == nullptr, copy == nullptr) << "card " << i;
        if (part != nullptr) {
            EXPECT_TRUE(*part == *copy) << "card " << i;
        }
    }
    for (const auto& [bus, devfn] : {std::pair<int, int>{0, 0}, {0, 7 * 8}}) {
        sim::PciFunction* a = twin.function(static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(devfn));
        sim::PciFunction* b = fresh.machine().function(static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(devfn));
        ASSERT_TRUE(a != nullptr && b != nullptr);
        EXPECT_EQ(header(*a), header(*b));
    }
    // The chip values the program reads: the strap, the private id, the host clock.
    const auto& cards = twin.config().cards;
    EXPECT_EQ(cards[0].strap, 4);
    EXPECT_EQ(cards[0].privateId, 5);
    EXPECT_EQ(cards[0].wiring, sim::Wiring::Remapped);
    EXPECT_EQ(cards[1].strap, 15);
    EXPECT_EQ(cards[2].hostClock, 0x3f00a5a5u);
    EXPECT_EQ(cards[3].flash, "");
    // One line for the machine file and one a card.
    EXPECT_NE(original.output().find("card 0: bus 1 slot 0, 1002:5159, AT49F010, remapped wiring, card0.rom\n"),
              std::string::npos)
        << original.output();
    EXPECT_NE(original.output().find("card 3: bus 4 slot 1, 5333:8a22, no flash part of its own\n"), std::string::npos);
}

TEST(Snapshot, LeavesEveryRegisterAndPartAsItWas) {
    ScratchDir dir;
    writeMixedRoms(dir);
    SimHarness sim(kMixedMachine);
    sim::Machine& m = sim.machine();
    std::vector<std::vector<std::uint32_t>> headers;
    for (std::size_t i = 0; i < m.cardCount(); ++i) headers.push_back(header(m.card(i)));
    const std::vector<std::uint32_t> registers = touchedRegisters(m);
    std::vector<Bytes> parts;
    for (std::size_t i = 0; i < 3; ++i) parts.push_back(*m.card(i).partContents());

    takeMachineSnapshot(sim.platform());

    for (std::size_t i = 0; i < m.cardCount(); ++i) EXPECT_EQ(header(m.card(i)), headers[i]) << "card " << i;
    EXPECT_EQ(touchedRegisters(m), registers);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(*m.card(i).partContents() == parts[i]) << "card " << i;
        EXPECT_EQ(m.card(i).chipErases(), 0u);
        EXPECT_EQ(m.card(i).bytesProgrammed(), 0u);
    }
    EXPECT_EQ(sim.platform().liveWindows(), 0u);
}

// The simulator's Platform with a kernel driver bound to one function.
class DriverBound : public SnapshotPlatform {
public:
    DriverBound(Platform& machine, std::uint8_t bus, std::uint8_t devfn) : SnapshotPlatform(machine), bus_(bus), devfn_(devfn) {}
    std::string boundDriver(std::uint8_t bus, std::uint8_t devfn) override {
        return bus == bus_ && devfn == devfn_ ? "amdgpu" : "";
    }

private:
    std::uint8_t bus_;
    std::uint8_t devfn_;
};

std::string refusal(const std::string& path) {
    try {
        sim::loadMachineFile(path);
    } catch (const sim::MachineFileError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(Snapshot, CardHeldByADriverIsNotTouchedAndTheTwinIsRefused) {
    ScratchDir dir;
    writeMixedRoms(dir);
    SimHarness sim(kMixedMachine);
    const std::vector<std::uint32_t> registers = touchedRegisters(sim.machine());
    DriverBound platform(sim.platform(), 1, 0);
    ::testing::internal::CaptureStderr();
    const int status = writeSnapshot(platform, "twin");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err,
              "vorlex: the card at bus 1 slot 0 (0x1002:0x5159) is held by the kernel driver \"amdgpu\": its flash "
              "part was not read, and the snapshot says so; unbind the driver and take the snapshot again\n");
    EXPECT_EQ(touchedRegisters(sim.machine()), registers);
    EXPECT_FALSE(fs::exists("twin/card0.rom"));
    EXPECT_TRUE(fs::exists("twin/card1.rom"));
    EXPECT_EQ(refusal("twin/machine.json"),
              "twin/machine.json: key 'cards[0].held_by': the kernel driver \"amdgpu\" held this card when the "
              "snapshot was taken, so its flash part and its contents are missing; unbind the driver and take the "
              "snapshot again");
    EXPECT_NE(sim.output().find("card 0: bus 1 slot 0, 1002:5159, held by the driver amdgpu, not read\n"), std::string::npos);
}

// The board's own graphics of another maker, held by its driver, is taken as it is: the
// program never works on it, so the twin is whole.
TEST(Snapshot, DriverOnAnotherMakersDisplayControllerIsNoConcern) {
    ScratchDir dir;
    writeMixedRoms(dir);
    SimHarness sim(kMixedMachine);
    DriverBound platform(sim.platform(), 4, 1 * 8);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(writeSnapshot(platform, "twin"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(refusal("twin/machine.json"), "accepted");
}

// A serial part on an NVIDIA card (serial straps) that answers with a parallel part's codes:
// a twin would take parallel straps from that part, so the part is written as one the
// catalogue does not hold, codes and straps said.
TEST(Snapshot, NvidiaPartOfTheOtherKindThanTheStrapsIsNotTwinned) {
    ScratchDir dir;
    SimHarness sim(R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "SST25VF512" } ] })");
    constexpr std::uint8_t kMaker = 0xBF;   // SST
    constexpr std::uint8_t kDevice = 0xB5;  // its parallel SST39SF010
    dynamic_cast<sim::NvCard&>(sim.machine().card(0))
        .replacePart(std::make_unique<testing::RecordingSerialPart>([&](const testing::RecordingSerialPart::Frame& f) {
            const std::size_t answerAt = f.empty() ? 0 : (f[0] == 0x15 ? 1 : 4);  // after 0x15, after 0xAB and its 3 bytes
            if (f.size() == answerAt) return kMaker;
            if (f.size() == answerAt + 1) return kDevice;
            return std::uint8_t{0xFF};
        }));
    ::testing::internal::CaptureStderr();
    const MachineSnapshot snapshot = takeMachineSnapshot(sim.platform());
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(snapshot.cards.size(), 1u);
    EXPECT_EQ(snapshot.cards[0].flash, "");
    EXPECT_EQ(snapshot.cards[0].flashAnswer, "maker 0xbf device 0xb5 on serial straps");
}

struct Unnamed {
    const char* name;
    const char* card;
    const char* stderrLine;
    const char* refusal;  // after "twin/machine.json: key 'cards[0].flash_answer': "
    bool romFile;         // the ROM window's contents are kept
};

std::ostream& operator<<(std::ostream& out, const Unnamed& u) { return out << u.name; }

class SnapshotOfAnUnnamedPart : public ::testing::TestWithParam<Unnamed> {};

TEST_P(SnapshotOfAnUnnamedPart, IsWrittenAsSuchSaidAndRefused) {
    ScratchDir dir;
    dir.write("card0.rom", test::programmableBios(kImageSize, test::kOldPattern));
    SimHarness sim(std::string(R"({ "cards": [ )") + GetParam().card + " ] }");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(writeSnapshot(sim.platform(), "twin"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), GetParam().stderrLine);
    EXPECT_EQ(refusal("twin/machine.json"),
              std::string("twin/machine.json: key 'cards[0].flash_answer': ") + GetParam().refusal);
    EXPECT_EQ(fs::exists("twin/card0.rom"), GetParam().romFile);
    if (GetParam().romFile) {
        // What the ROM window shows: the part's contents where a part is, erased bytes beyond.
        const Bytes window = test::readFile("twin/card0.rom");
        ASSERT_EQ(window.size(), 0x20000u);
        const auto* part = sim.machine().card(0).partContents();
        for (std::size_t i = 0; i < window.size(); ++i) {
            const std::uint8_t expected = part != nullptr && i < part->size() ? (*part)[i] : 0xFF;
            ASSERT_EQ(window[i], expected) << "offset " << i;
        }
    }
}

const char kNoneRefusal[] =
    "this card's flash part did not answer its identification when the snapshot was taken, so the part is missing; "
    "name it with \"flash\" in place of this key";

const Unnamed kUnnamed[] = {
    {"ati_without_part", R"({ "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0 })",
     "vorlex: the card at bus 1 slot 0 (0x1002:0x5159): its flash part does not answer its identification; the "
     "snapshot says so and holds what its ROM window shows\n",
     kNoneRefusal, true},
    {"ati_serial_strap_without_part", R"({ "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "strap": 6 })",
     "vorlex: the card at bus 1 slot 0 (0x1002:0x5159): its flash part does not answer its identification; the "
     "snapshot says so and holds what its ROM window shows\n",
     kNoneRefusal, true},
    {"ati_serial_unknown_rom_type",
     R"({ "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": "M25P10", "rom": "card0.rom", "strap": 5 })",
     "vorlex: the card at bus 1 slot 0 (0x1002:0x5159): its flash part answers ROM type 5, which is no part the "
     "simulator knows; the snapshot says so and holds what its ROM window shows\n",
     "this card's flash part answered ROM type 5 when the snapshot was taken, which is no part of the catalogue, so "
     "the part is missing",
     true},
    {"nvidia_without_part", R"({ "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0 })",
     "vorlex: the card at bus 1 slot 0 (0x10de:0x0322): its flash part does not answer its identification; the "
     "snapshot says so\n",
     kNoneRefusal, false},
};

INSTANTIATE_TEST_SUITE_P(Cards, SnapshotOfAnUnnamedPart, ::testing::ValuesIn(kUnnamed),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Snapshot, DirectoryIsMadeButALinkOrFileInItsPlaceIsRefused) {
    ScratchDir dir;
    dir.write("card0.rom", test::programmableBios(kImageSize, test::kOldPattern));
    const std::string machine = R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0,
                                    "flash": "SST39SF010", "rom": "card0.rom" } ] })";
    {
        SimHarness sim(machine);
        EXPECT_EQ(writeSnapshot(sim.platform(), "new/"), 0);
        EXPECT_TRUE(fs::exists("new/machine.json") && fs::exists("new/card0.rom"));
    }
    fs::create_directory("elsewhere");
    fs::create_directory_symlink("elsewhere", "link");
    dir.write("plain", std::string("x"));
    for (const char* target : {"link", "plain"}) {
        SimHarness sim(machine);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(writeSnapshot(sim.platform(), target), 2);
        const std::string kind = std::string(target) == "link" ? "a symbolic link" : "a regular file";
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "vorlex: \"" + std::string(target) + "\" is " + kind + ", not a directory: no snapshot was written there\n");
    }
    EXPECT_TRUE(fs::is_empty("elsewhere"));
}

}  // namespace
}  // namespace vorlex
