// The seeds of each target. A new target adds its row here.
#include "seed_sources.h"
#include "sim/simulator.h"

namespace vorlex::fuzz {
namespace {

// A configuration that uses every keyword, with a comment, mixed case and a long word.
constexpr const char* kEveryKeywordConfig =
    "; chips\n"
    "asic 5157 ffff RV200 1cc 100 100\n"
    "init_reg 30 ffffff7f 80 ffffffff 0\n"
    "end_reg 1c0 0 0\n"
    "wr_en 30 ffffff7f 80\n"
    "wr_dis 30 ffffff7f 0\n"
    "ASIC_SF 4e40 fff0 RV350_serial_flash_description ffff 0 0 ; serial\n"
    "rom b5bf SST39SF010 20000 0\n"
    "Rom 5d1f AT29C512 10000 128\n"
    "repeat 3\n"
    "delay 0\n";

SeedSet configSeeds(const SeedSources& sources) {
    SeedSet seeds = sources.caseFiles("quendrix.cfg");
    seeds["every-keyword"] = bytesOf(kEveryKeywordConfig);
    return seeds;
}

SeedSet machineSeeds(const SeedSources& sources) {
    SeedSet seeds = sources.caseFiles("machine.json");
    seeds["demo"] = bytesOf(sim::demoMachineText());
    return seeds;
}

}  // namespace

std::map<std::string, SeedSet> seedsByTarget(const SeedSources& sources) {
    return {
        {"config_file", configSeeds(sources)},
        {"machine_file", machineSeeds(sources)},
    };
}

}  // namespace vorlex::fuzz
