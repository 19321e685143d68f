// The direct ROM reports of the target nv_rom_info drive the program's own code: on every
// kept seed, for every card and command of nv_rom, what the direct call prints is the part of
// the whole program's transcript it stands for, and the save's length and bytes are the
// ones the program reports and writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "e2e_case.h"
#include "kept_seeds.h"
#include "nv_rom_direct.h"
#include "program_cases.h"
#include "program_run.h"
#include "rom_targets.h"
#include "seed_sources.h"

namespace vorlex::fuzz {
namespace {

namespace fs = std::filesystem;

// The ROMs of the kept seeds of nv_rom_info, without their choosing byte.
SeedSet keptRoms() {
    const fs::path source = VORLEX_SOURCE_DIR;
    const auto kept = parseKeptSeeds(test::readText(source / "tests/fuzz/seeds/kept/nv_rom_info.seeds"), "nv_rom_info.seeds");
    std::set<std::string> cases;
    for (const KeptSeed& seed : kept) cases.insert(seed.name.substr(0, seed.name.find('.')));
    const SeedSources sources(source, cases);
    SeedSet roms;
    for (auto& [name, input] : keptCorpus("nv_rom_info", seedsByTarget(sources).at("nv_rom_info"), kept))
        roms[name] = test::Bytes(input.begin() + 1, input.end());
    return roms;
}

// The transcript from the first occurrence of head on, as long as the direct text.
std::string transcriptPart(const std::string& transcript, const std::string& head, std::size_t length) {
    const auto at = transcript.find(head);
    return at == std::string::npos ? std::string("(not in the transcript)") : transcript.substr(at, length);
}

TEST(NvRomDirect, PrintsWhatTheWholeProgramPrintsForEveryKeptSeed) {
    const SeedSet roms = keptRoms();
    ASSERT_FALSE(roms.empty());
    const RomPath& path = nvRomPath();
    std::map<std::string, sim::MachineConfig> machines;
    for (const std::string& json : path.machines) machines[json] = parseMachineText(json);
    const std::size_t choices = path.machines.size() * path.commands.size();
    int saves = 0, withControlBlock = 0;
    for (const auto& [name, rom] : roms) {
        for (std::size_t chooser = 0; chooser < choices; ++chooser) {
            SCOPED_TRACE(name + " with chooser " + std::to_string(chooser));
            const std::string& json = path.machines[chooser % path.machines.size()];
            const auto& args = path.commands[chooser / path.machines.size()];
            clearScratchKeeping("quendrix.cfg", exampleConfigText());
            const ProgramOutcome whole = runProgramOn(withPartContents(machines[json], rom.data(), rom.size()), args);
            const NvRomDirectResult direct = runNvRomDirect(static_cast<std::uint8_t>(chooser), rom.data(), rom.size());
            switch (chooseNvRom(static_cast<std::uint8_t>(chooser)).report) {
            case NvRomReport::Version:
                ASSERT_EQ(args, std::vector<std::string>{"-v"});
                EXPECT_EQ(transcriptPart(whole.output, "\nVGA card Model name: ", direct.output.size()), direct.output);
                break;
            case NvRomReport::Checksum:
                ASSERT_EQ(args, std::vector<std::string>{"-c"});
                EXPECT_EQ(transcriptPart(whole.output, "\nROM Check Sum", direct.output.size()), direct.output);
                break;
            case NvRomReport::Save: {
                ASSERT_EQ(args.at(0), "-s");
                ++saves;
                if (!direct.imageLength) {
                    EXPECT_NE(whole.output.find(direct.output + "Error: Getting ROM size.\n"), std::string::npos) << whole.output;
                    break;
                }
                EXPECT_EQ(numberAfter(whole.output, path.savedSizeText), static_cast<long long>(*direct.imageLength));
                EXPECT_EQ(readScratchFile("save.rom"), direct.image);
                if (direct.controlBlock) ++withControlBlock;
                break;
            }
            }
        }
    }
    // The seeds reach both sides of the save's report.
    EXPECT_GT(saves, 0);
    EXPECT_GT(withControlBlock, 0);
}

}  // namespace
}  // namespace vorlex::fuzz
