// The ATI path's read-only commands (-v, -c, -s, and -i where the build has it) on a card
// whose ROM is the fuzz input: byte-program and serial parts of 64 and 128 KiB, one of them
// on a chip with the protected HDCP kilobyte.
#include "app/vorlex.h"
#include "fuzz_target.h"
#include "rom_targets.h"

namespace {

const vorlex::fuzz::RomPath& atiPath() {
    static const vorlex::fuzz::RomPath path = [] {
        vorlex::fuzz::RomPath p;
        p.machines = {
            {R"({ "cards": [ { "vendor": "ati", "device": "0x514C", "bus": 1, "slot": 0, "flash": "SST39VF512", "rom": "card.rom", "private_id": 1 } ] })", 0x10000},
            {R"({ "cards": [ { "vendor": "ati", "device": "0x5157", "bus": 1, "slot": 0, "flash": "SST39SF010", "rom": "card.rom" } ] })", 0x20000},
            {R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": "M25P05", "rom": "card.rom" } ] })", 0x10000},
            {R"({ "cards": [ { "vendor": "ati", "device": "0x4C59", "bus": 1, "slot": 0, "flash": "AT25F1024", "rom": "card.rom" } ] })", 0x20000},
        };
        p.commands = {{"-v"}, {"-c"}, {"-s", "save.rom"}};
        if (vorlex::programCommands().ComLnInfo != nullptr) p.commands.push_back({"-i"});
        p.savedSizeText = "Size = ";
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vorlex::fuzz::runReadOnlyCommands(atiPath(), data, size);
    return 0;
}
