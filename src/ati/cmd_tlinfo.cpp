// "-v" and "-c": model name, BIOS version and checksum of adapter 0's ROM, read through its
// window (what they make of it: ati/rom_info.h).
#include <vector>

#include "app/run.h"
#include "ati/adapter.h"
#include "ati/ati_commands.h"
#include "ati/maker_block.h"
#include "ati/rom_info.h"
#include "ati/setup_access.h"
#include "platform/console.h"

namespace vorlex {
namespace {

// Opens adapter 0 for reading; false (after saying why) when it cannot be.
bool openAdapter0(Run& run, ByteView& rom) {
    FindAdapter(run);
    if (run.ati.na == 0) {
        cputs(run, "ATI video adapter not found.\n");
        return false;
    }
    ASICINFO* info = adapterDefinition(run, 0);
    if (info == nullptr) return false;
    RegView reg;
    if (const char* error = SetupAccess(run, run.ati.bus[0], run.ati.dev[0], info, &reg, &rom, kAccessRead)) {
        cprintf(run, "%s.\n", error);
        return false;
    }
    return true;
}

}  // namespace

int ComTLInfo(Run& run) {
    ByteView window;
    if (!openAdapter0(run, window)) return 1;
    std::vector<BYTE> rom(kRomWindowBytes);
    for (DWORD i = 0; i < rom.size(); ++i) rom[i] = window[i];

    printRomInfo(run, rom);
    SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose);
    return 0;
}

int ComTLChecksum(Run& run) {
    ByteView rom;
    if (!openAdapter0(run, rom)) return 1;
    const DWORD sum = romChecksum(rom);
    SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose);
    printRomChecksum(run, sum);
    return 0;
}

}  // namespace vorlex
