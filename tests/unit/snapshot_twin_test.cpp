// A snapshot is a twin of the machine it was taken of: loaded back, it gives the same
// output, exit status and closing trace lines for -i, -v, -c and -s, and a -p rehearsed on
// it leaves the same part contents (and says the same) as on the machine itself. Checked for
// the example machines and for a card of every part family on both paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "ati_run.h"
#include "nv_images.h"
#include "program_images.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/sim_platform.h"
#include "sim/terminal.h"
#include "sim_harness.h"
#include "snapshot/snapshot.h"

namespace vorlex {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ScratchDir;

constexpr std::uint32_t kImageSize = 0x10000;
constexpr std::uint16_t kNvDevice = 0x0322;
constexpr std::uint32_t kOldSeed = 1;
constexpr std::uint32_t kNewSeed = 2;

struct Outcome {
    int status = 0;
    std::string output;
    std::vector<std::string> cardLines;  // the trace's closing "card" lines
    std::vector<Bytes> parts;            // each card's part contents after the run
    Bytes saved;                         // what -s wrote
};

Outcome runOn(const fs::path& machineFile, const std::vector<std::string>& args) {
    std::error_code ignored;
    fs::remove("saved.rom", ignored);
    sim::Machine machine(sim::loadMachineFile(machineFile.string()));
    sim::StringTerminal terminal;
    sim::SimPlatform platform(machine, terminal);
    std::vector<std::string> full{"vorlex"};
    full.insert(full.end(), args.begin(), args.end());
    Outcome o;
    try {
        o.status = runProgram(platform, full);
    } catch (const sim::SimulationStop& stop) {
        o.status = stop.status;
        o.output = "[stopped: " + stop.message + "]";
    }
    o.output = terminal.output() + o.output;
    machine.finishTrace();
    std::istringstream trace(machine.trace().text());
    for (std::string line; std::getline(trace, line);)
        if (line.rfind("card ", 0) == 0) o.cardLines.push_back(line);
    for (std::size_t i = 0; i < machine.cardCount(); ++i) {
        const std::vector<std::uint8_t>* contents = machine.card(i).partContents();
        o.parts.push_back(contents ? *contents : Bytes{});
    }
    if (fs::exists("saved.rom")) o.saved = test::readFile("saved.rom");
    return o;
}

struct TwinCase {
    const char* name;
    const char* cards;      // the "cards" list of the machine file; ROM files card0.rom, card1.rom
    const char* devices;    // its "devices" list
    int nvidiaCards = 0;    // cards from the front of the list that are NVIDIA ones
    std::uint16_t atiDevice = test::kWholeRomChip;
};

std::ostream& operator<<(std::ostream& out, const TwinCase& c) { return out << c.name; }

const char kHostBridge[] = R"([ { "bus": 0, "slot": 0, "vendor": "0x8086", "device": "0x1237", "class": "0x060000" } ])";

std::string ati(const std::string& flash, const std::string& more = "") {
    return R"({ "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "class": "vga", "link": "agp", "flash": ")" +
           flash + R"(", "rom": "card0.rom")" + more + " }";
}

std::string nv(const std::string& flash) {
    return R"({ "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "class": "vga", "link": "agp", "flash": ")" +
           flash + R"(", "rom": "card0.rom", "host_clock": "0x30000000" })";
}

class SnapshotTwin : public ::testing::TestWithParam<TwinCase> {};

// Writes the machine, takes its snapshot through the simulator's Platform, and runs each
// command on both.
void expectTwin(const std::string& machineJson, const Bytes& rom0, const Bytes& rom1, const Bytes& image) {
    ScratchDir dir;
    dir.write("quendrix.cfg", test::exampleConfig());
    fs::create_directory("machine");
    dir.write("machine/machine.json", machineJson);
    dir.write("machine/card0.rom", rom0);
    if (!rom1.empty()) dir.write("machine/card1.rom", rom1);
    dir.write("image.rom", image);
    {
        sim::Machine machine(sim::loadMachineFile("machine/machine.json"));
        sim::StringTerminal terminal;
        sim::SimPlatform platform(machine, terminal);
        ASSERT_EQ(writeSnapshot(platform, "twin"), 0) << terminal.output();
        // Taking the snapshot changed nothing in the parts.
        EXPECT_TRUE(*machine.card(0).partContents() == sim::loadMachineFile("machine/machine.json").cards[0].romContents);
    }
    ASSERT_TRUE(fs::exists("twin/machine.json"));
    const std::vector<std::vector<std::string>> commands = {
        {"-i"}, {"-v"}, {"-c"}, {"-s", "saved.rom"}, {"-p", "image.rom"}};
    for (const auto& args : commands) {
        const Outcome machine = runOn("machine/machine.json", args);
        const Outcome twin = runOn("twin/machine.json", args);
        const std::string what = args[0] + " on\n" + machineJson;
        EXPECT_EQ(twin.output, machine.output) << what;
        EXPECT_EQ(twin.status, machine.status) << what;
        EXPECT_EQ(twin.cardLines, machine.cardLines) << what;
        EXPECT_TRUE(twin.saved == machine.saved) << what;
        EXPECT_TRUE(twin.parts == machine.parts) << what;
    }
}

TEST_P(SnapshotTwin, BehavesAsTheMachine) {
    const TwinCase& c = GetParam();
    const std::string json =
        std::string(R"({ "cards": [ )") + c.cards + R"( ], "devices": )" + c.devices + " }";
    const bool nvidia = c.nvidiaCards > 0;
    const Bytes rom0 = nvidia ? test::makeNvImage(kImageSize, kNvDevice, kOldSeed)
                              : test::programmableBios(kImageSize, test::kOldPattern, c.atiDevice);
    const Bytes image = nvidia ? test::makeNvImage(kImageSize, kNvDevice, kNewSeed)
                               : test::programmableBios(kImageSize, test::kNewPattern, c.atiDevice);
    const Bytes rom1 = std::string(c.cards).find("card1.rom") != std::string::npos
                           ? test::programmableBios(kImageSize, test::kOldPattern, c.atiDevice)
                           : Bytes{};
    expectTwin(json, rom0, rom1, image);
}

std::vector<TwinCase> twinCases() {
    static const std::vector<std::string> texts = {
        // ATI parallel: byte and page parts, straight and remapped.
        ati("SST39SF010"), ati("AT49F010", R"(, "wiring": "remapped")"), ati("SST29EE010"),
        ati("W29EE011", R"(, "wiring": "remapped")"), ati("AT29C512"),
        // ATI serial: each family the program command tells apart.
        ati("AT25F512", R"(, "strap": 9)"), ati("AT25F1024", R"(, "strap": 5)"), ati("M25P05", R"(, "strap": 6)"),
        ati("M25P05", R"(, "strap": 12)"), ati("SST25VF512", R"(, "strap": 7)"), ati("PM25LV512", R"(, "strap": 10)"),
        ati("PM25LV010", R"(, "strap": 15)"), ati("ICE25P05", R"(, "strap": 10)"),
        // NVIDIA: parallel byte and page parts, every serial class.
        nv("SST39SF010"), nv("SST29EE010"), nv("M25P05"), nv("SST25VF512"), nv("SST45LF010"), nv("AT25F1024"),
        nv("PM25LV010"),
        // Two ATI cards, the second with its ROM base unassigned and decoding off, on fixed BARs.
        ati("SST39SF010") + R"(, { "vendor": "ati", "device": "0x5159", "bus": 2, "slot": 3, "class": "display",
           "link": "pcie", "boot": false, "bars": { "0": "0xc0000000", "1": "0xd000", "2": "0xcfe00000" },
           "rom_bar": "unassigned", "flash": "SST29EE010", "rom": "card1.rom", "private_id": 3 })",
    };
    std::vector<TwinCase> cases;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        TwinCase c{texts[i].c_str(), texts[i].c_str(), kHostBridge};
        c.nvidiaCards = texts[i].find("nvidia") != std::string::npos ? 1 : 0;
        cases.push_back(c);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Families, SnapshotTwin, ::testing::ValuesIn(twinCases()));

// The example machines of the source tree, with a BIOS in their ROM files.
TEST(SnapshotTwinExamples, BehaveAsTheExamples) {
    // This file sits in tests/unit of the source tree.
    const fs::path examples = fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples";
    for (const char* name : {"ati-parallel.json", "nvidia-serial.json"}) {
        std::ifstream in(examples / name);
        std::stringstream text;
        text << in.rdbuf();
        std::string json = text.str();
        const bool nvidia = json.find("nvidia") != std::string::npos;
        // The examples name their ROM files after the card; here it is card0.rom.
        for (const char* rom : {"ati-card.rom", "nv-card.rom"})
            if (const auto at = json.find(rom); at != std::string::npos) json.replace(at, std::string(rom).size(), "card0.rom");
        SCOPED_TRACE(name);
        const std::uint16_t device = nvidia ? kNvDevice : test::kWholeRomChip;
        expectTwin(json, nvidia ? test::makeNvImage(kImageSize, device, kOldSeed) : test::programmableBios(kImageSize, test::kOldPattern, device),
                   {}, nvidia ? test::makeNvImage(kImageSize, device, kNewSeed) : test::programmableBios(kImageSize, test::kNewPattern, device));
    }
}

}  // namespace
}  // namespace vorlex
