// The candidate seeds of each target. A new target adds its row here, and a listing of the
// seeds it keeps in kept/ (minimise_seeds.sh writes it).
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "ati_images.h"
#include "nv_image_builder.h"
#include "nv_images.h"
#include "seed_sources.h"
#include "sim/demo_machine.h"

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

// Candidates with no chooser, none of them a regression input.
TargetSeeds plain(SeedSet candidates) {
    TargetSeeds seeds;
    seeds.candidates = std::move(candidates);
    return seeds;
}

SeedSet configSeeds(const SeedSources& sources) {
    SeedSet seeds = sources.caseFiles("quendrix.cfg");
    seeds["every-keyword"] = bytesOf(kEveryKeywordConfig);
    return seeds;
}

// The example configuration with one entry changed to what the program cannot honour: a
// part larger than its image buffer, a part larger than the ROM window, page sizes of -1 and
// of the largest number. The program refuses such an entry before the part is touched; each
// of them once made it read past its window, so they stay in the corpus.
TargetSeeds configProgramSeeds(const SeedSources& sources) {
    TargetSeeds seeds = plain(configSeeds(sources));
    const std::string example = sources.repositoryText("examples/quendrix.cfg");
    const struct {
        const char* name;
        const char* entry;
        const char* changed;
    } entries[] = {
        {"rom-larger-than-buffer", "rom b5bf SST39SF010  20000 0", "rom b5bf SST39SF010  40000 0"},
        {"rom-larger-than-window", "rom b5bf SST39SF010  20000 0", "rom b5bf SST39SF010  20002 0"},
        {"page-size-minus-one", "rom 5d1f AT29C512    10000 128", "rom 5d1f AT29C512    10000 -1"},
        {"page-size-largest", "rom 5d1f AT29C512    10000 128", "rom 5d1f AT29C512    10000 2147483647"},
    };
    for (const auto& e : entries) {
        const auto at = example.find(e.entry);
        if (at == std::string::npos) throw std::runtime_error(std::string("examples/quendrix.cfg has no entry \"") + e.entry + "\"");
        std::string text = example;
        text.replace(at, std::string(e.entry).size(), e.changed);
        seeds.candidates[e.name] = bytesOf(text);
        seeds.regressions.insert(e.name);
    }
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

// Small whole images made with the builders (each block of the format in a few KiB), and
// the first kilobytes of every fixture file and of firmware of installed packages when it is
// there (read at seed time, never kept in the repository): kept small so that the engine's
// inputs stay small and it runs thousands of them a second.
constexpr std::size_t kFormatSeedLimit = 0x2000;

TargetSeeds formatSeeds(const SeedSources& sources) {
    TargetSeeds target;
    SeedSet& seeds = target.candidates;
    auto add = [&](const std::string& name, const test::Bytes& data) {
        seeds[name] = test::Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), kFormatSeedLimit)));
    };
    for (const auto& [name, data] : sources.fixtureFiles()) add(name, data);
    for (const char* path : {"/usr/share/seabios/vgabios-ati.bin", "/usr/share/seabios/vgabios-stdvga.bin",
                             "/usr/lib/ipxe/qemu/efi-e1000.rom"}) {
        const std::string name = std::string("installed-") + std::filesystem::path(path).filename().string();
        target.optional.insert(name);
        if (std::filesystem::exists(path)) add(name, test::readFile(path));
    }

    test::RomSpec spec;
    spec.lengthUnits = 8;
    spec.device = 0x5157;
    spec.maker = test::MakerBlockSpec{};
    spec.maker->level = 22;
    spec.maker->name = "CARD";
    spec.maker->cardNumber = 1;
    spec.partNumberText = "113-A1234-101";
    spec.texts = {{0x300, "tl867"}};
    const test::Bytes ati = test::buildRom(spec);
    seeds["small-ati-image"] = ati;
    seeds["small-ati-container"] = test::buildContainer({std::nullopt, ati, std::nullopt, ati});
    test::RomBuilder bmp(0x1000, 0x00);
    bmp.signature().lengthBlocks(8).pcir(0x40, 0x10DE, 0x0322).byte(0x34, 0x80).word(0x36, 0x0F00).byte(0x0F01, 2);
    test::addBmp(bmp, 0x200, 1, 0x04342035);
    bmp.text(0x400, "Version 4.34.20.35.00");
    seeds["small-nv-bmp"] = bmp.build();
    test::RomBuilder bit(0x1000, 0x00);
    bit.signature().lengthBlocks(8).pcir(0x40, 0x10DE, 0x0322);
    test::addBit(bit, 0x200, 3, 0x800);
    bit.bytes(0x800, {0x10, 0x02, 0x44, 0x05, 0x07});
    seeds["small-nv-bit"] = bit.build();
    // Two images in a chain: an x86 one that is not the last, then an EFI one.
    test::Bytes chain = test::makeOptionRom(0x400, 0x8086, 0x100E, 2);
    chain[0x40 + 0x15] = 0x00;
    test::Bytes efi = test::makeOptionRom(0x400, 0x8086, 0x100E, 2);
    efi[0x40 + 0x14] = 0x03;
    chain.insert(chain.end(), efi.begin(), efi.end());
    seeds["small-chain"] = chain;
    return target;
}

// Every binary the fixtures build and the builder's images, each behind a first byte that
// chooses the target's machine or command; the seeds take the choices in turn.
TargetSeeds withChooser(const SeedSources& sources) {
    TargetSeeds target;
    target.chooserFirst = true;
    SeedSet& seeds = target.candidates;
    std::uint8_t chooser = 0;
    SeedSet files = sources.fixtureFiles();
    files.merge(builtImages());
    for (const auto& [name, data] : files) {
        test::Bytes seed{chooser++};
        seed.insert(seed.end(), data.begin(), data.end());
        seeds[name] = std::move(seed);
    }
    return target;
}

}  // namespace

std::map<std::string, TargetSeeds> seedsByTarget(const SeedSources& sources) {
    return {
        {"config_file", plain(configSeeds(sources))},
        {"config_program", configProgramSeeds(sources)},
        {"machine_file", plain(machineSeeds(sources))},
        {"ati_rom", withChooser(sources)},
        {"nv_rom", withChooser(sources)},
        {"nv_rom_info", withChooser(sources)},
        {"ati_image", withChooser(sources)},
        {"ati_rom_info", withChooser(sources)},
        {"ati_image_checks", withChooser(sources)},
        {"whole_run", withChooser(sources)},
        {"nv_image", withChooser(sources)},
        {"oprom", formatSeeds(sources)},
    };
}

}  // namespace vorlex::fuzz
