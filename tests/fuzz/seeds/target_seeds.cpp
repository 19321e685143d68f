// The seeds of each target. A new target adds its row here.
#include "ati_images.h"
#include "nv_images.h"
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

// Images made with the builders: a plain ATI image with a maker information block and part
// number, a container holding it twice, and an NVIDIA image.
SeedSet builtImages() {
    test::RomSpec spec;
    spec.device = 0x514C;
    spec.maker = test::MakerBlockSpec{};
    spec.maker->name = "CARD";
    spec.maker->cardNumber = 1;
    spec.partNumberText = "113-A1234-101";
    const test::Bytes ati = test::buildRom(spec);
    return {
        {"built-ati-image", ati},
        {"built-ati-container", test::buildContainer({ati, std::nullopt, ati})},
        {"built-nv-image", test::makeNvImage(0x10000, 0x0322, 1)},
    };
}

// Every binary the fixtures build and the builder's images, each behind a first byte that
// chooses the target's machine or command; the seeds take the choices in turn.
SeedSet withChooser(const SeedSources& sources) {
    SeedSet seeds;
    std::uint8_t chooser = 0;
    SeedSet files = sources.fixtureFiles();
    files.merge(builtImages());
    for (const auto& [name, data] : files) {
        test::Bytes seed{chooser++};
        seed.insert(seed.end(), data.begin(), data.end());
        seeds[name] = std::move(seed);
    }
    return seeds;
}

}  // namespace

std::map<std::string, SeedSet> seedsByTarget(const SeedSources& sources) {
    return {
        {"config_file", configSeeds(sources)},
        {"machine_file", machineSeeds(sources)},
        {"ati_rom", withChooser(sources)},
        {"nv_rom", withChooser(sources)},
        {"ati_image", withChooser(sources)},
        {"nv_image", withChooser(sources)},
    };
}

}  // namespace vorlex::fuzz
