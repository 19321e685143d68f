// The NVIDIA path's read-only commands (-v, -c, -s) on a card whose ROM is the fuzz input:
// a parallel part and serial parts of two sizes.
#include "fuzz_target.h"
#include "rom_targets.h"

namespace {

const vorlex::fuzz::RomPath& nvPath() {
    static const vorlex::fuzz::RomPath path = [] {
        vorlex::fuzz::RomPath p;
        p.machines = {
            {R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "SST39SF010", "rom": "card.rom" } ] })", 0x20000},
            {R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "M25P05", "rom": "card.rom" } ] })", 0x10000},
            {R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "AT25F1024", "rom": "card.rom" } ] })", 0x20000},
        };
        p.commands = {{"-v"}, {"-c"}, {"-s", "save.rom"}};
        p.savedSizeText = "ROM size = ";
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vorlex::fuzz::runReadOnlyCommands(nvPath(), data, size);
    return 0;
}
