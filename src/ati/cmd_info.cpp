// "-i": one row per ATI adapter with its flash part, lock state and ROM size.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/run.h"
#include "ati/adapter.h"
#include "ati/ati_commands.h"
#include "ati/rom_driver.h"
#include "ati/rom_entry.h"
#include "ati/rom_identify.h"
#include "ati/pci_regs.h"
#include "ati/setup_access.h"
#include "ati/sflash.h"
#include "platform/console.h"
#include "platform/dpmi.h"
#include "platform/pcilib.h"

namespace vorlex {
namespace {

constexpr std::uint32_t kBarAddressBits = 0xFFFFFFF0;
constexpr int kStrapNibbleShift = 4;  // the strap code is bits 4..7 of register byte 0xE6
constexpr DWORD kLockLength = 0x10000;
constexpr DWORD kLockLengthHdcp = 0xFC00;
constexpr WORD kChipR200 = 0x514C;  // boards of this chip may have TVO/DVO inverted
constexpr int kNoActiveAdapter = 9;
constexpr int kResultFailed = 1;
constexpr WORD kLowByte = 0xFF;  // the debug line shows the private id's low byte

const char* const yesno[2] = {" no", "yes"};
const char* const kNotProbed = "  -";  // the lock column of a part whose entry the probe cannot use

// The strap code read straight from the register aperture, with memory decoding switched
// on for the read where it was off.
unsigned readStrap(Run& run, BYTE bn, BYTE dn) {
    const WORD command = PCI_rw(run, bn, dn, kCfgCommand);
    const bool changed = !(command & kCommandMemorySpace);
    if (changed) PCI_ww(run, bn, dn, kCfgCommand, static_cast<WORD>(command | kCommandMemorySpace));
    unsigned romid = 0;
    const ByteView regs = RomMap(run, PCI_rd(run, bn, dn, kCfgBar2) & kBarAddressBits);
    if (regs) {
        romid = (static_cast<BYTE>(regs[kRegRomStrapByte]) >> kStrapNibbleShift) & kRomStrapMask;
        RomUnmap(run, regs);
    }
    if (changed) PCI_ww(run, bn, dn, kCfgCommand, command);
    return romid;
}

}  // namespace

int ComLnInfo(Run& run) {
    AtiState& ati = run.ati;
    FindAdapter(run);
    if (ati.na == 0) {
        cputs(run, "ATI video adapter not found.\n");
        return kResultFailed;
    }
    cputs(run, "adapter bn dn dID       asic       flash  ID    flash type   remap lock romsize");
    cputs(run, "\n======= == == ==== =============== ===== ==== ============== ===== ==== =======\n");
    cflush(run);

    WORD active = 0;
    bool anyActive = false;
    std::string comment;
    for (int i = 0; i < ati.na; ++i) {
        const BYTE bn = ati.bus[i];
        const BYTE dn = ati.dev[i];
        const WORD idx = ati.asictype[i];
        // An adapter the configuration has no definition for cannot be opened; its row says
        // what can be read without opening it.
        ASICINFO* info = idx < run.config.nasic ? &run.config.asicinfo[idx] : nullptr;
        unsigned romid = readStrap(run, bn, dn);
        dprintf(run, "\n%d %d bn:%x dn:%x asictype:0x%X romid:%d\n", i, ati.na, bn, dn, idx, romid);

        char marker = ' ';
        if (find_active_device(run, bn, dn) == 1) {
            marker = '*';
            active = static_cast<WORD>(i);
            anyActive = true;
        }
        const WORD deviceId = PCI_rw(run, bn, dn, kCfgDeviceId);
        char start[64];
        std::snprintf(start, sizeof start, "   %d%c   %02X %02X %04X %-15s ", i, marker, bn, dn, deviceId,
                      info ? info->desc : "");

        RegView reg;
        ByteView rom;
        if (!strapIsParallel(romid)) {
            if (info && !SetupAccess(run, bn, dn, info, &reg, &rom, kAccessProgram)) {
                int refined = static_cast<int>(romid);
                const bool ready = SFIdentify(run, reg, rom, refined);
                SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose);
                if (!ready) return kResultFailed;  // the listing ends here
                romid = static_cast<unsigned>(refined);
            }
            const int lock = info ? SFRomCheckLock(run, bn, dn, idx) : 0;
            const DWORD romsfsize = Get_RomSFSize(static_cast<WORD>(romid));
            cprintf(run, "%s  -    -   %-14s   -   %s  %#x\n", start, SRomType[romid], yesno[lock ? 1 : 0],
                    romsfsize);
            continue;
        }

        std::string row = start;
        if (!info || SetupAccess(run, bn, dn, info, &reg, &rom, kAccessProgram)) {
            row += "  no    -         -         -     -    -\n";
            cputs(run, row.c_str());
            continue;
        }
        row += info->flreg == kNoPresenceTest ? "  -   " : " yes  ";
        read_hwchipid(run, bn, dn);
        dprintf(run, "%X, (major: %X, minor: %X), prvid = %02X\n", ati.chip_type, ati.chip_version,
                ati.chip_minor, ati.chip_privateid & kLowByte);
        const DWORD length = isHdcpChip(ati.chip_type) ? kLockLengthHdcp : kLockLength;
        RomWriteEnable(run, reg, info);
        int lock = 0;
        bool lockShown = true;
        std::string refusal;
        const bool inverted = ati.chip_type == kChipR200 && ati.chip_privateid == 0 &&
                              strapIsParallelEntry(romid);
        if (inverted) comment = "R200 Parallel ROM: TVO/DVO inverted.\n";
        // Identified as the program command does it, so a sequence sent in the wrong wiring
        // leaves no page of an unprotected part changed.
        bool remapped = false;
        const WORD id = RomIdentify(run, rom, inverted, &remapped);
        const int remap = remapped ? 1 : 0;
        if (RomSize(run, id) != 0) {
            // The probe writes and puts back whole pages of the entry's page size.
            refusal = romPagesRefusal(run, id, length);
            lockShown = refusal.empty();
            if (lockShown) lock = RomChecklock(run, rom, length, RomSegSize(run, id), inverted) ? 1 : 0;
        }
        RomWriteDisable(run, reg, info);
        char tail[96];
        if (const char* type = RomType(run, id))
            std::snprintf(tail, sizeof tail, "%04X %-15s %s  %s  %#x\n", id, type, yesno[remap],
                          lockShown ? yesno[lock] : kNotProbed, RomSize(run, id));
        else
            std::snprintf(tail, sizeof tail, "%04X unknown          -     -    -\n", id);
        row += tail;
        SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose);
        cputs(run, row.c_str());
        if (!refusal.empty()) ceprintf(run, "%s", refusal.c_str());
    }
    // Without an active adapter there is no index to give: 9 says so, for one adapter or
    // several.
    if (!anyActive) active = kNoActiveAdapter;
    cputs(run, comment.c_str());
    cputs(run, "\nNote: * - Active/boot-up device.\n");
    dprintf(run, "active = %d\n", active);
    return active;
}

}  // namespace vorlex
