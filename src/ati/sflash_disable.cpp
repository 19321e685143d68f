// Read mode and the write-disable routines: write disable is sent again and again until the
// part's status shows writing disabled, for about a second at most.
#include "app/run.h"
#include "ati/fast_wait.h"
#include "ati/flash_limits.h"
#include "ati/sflash.h"
#include "ati/sflash_ops.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

// ownInstructions: the controller's own write disable and status read (ISSI, SST);
// otherwise 0x04 and 0x05 selected (ATMEL, ST).
const char* writeDisable(Run& run, RegView reg32, ByteView rom, bool ownInstructions) {
    SfPort port = sfOpen(reg32, rom);
    // The fast mode keeps the overall second on the refresh toggle instead of the clock.
    const bool quick = run.platform.fastMode();
    FastWait overall(run, clockUnitsToUs(kSfLimit1s));
    const DWORD start = quick ? 0 : clock91(run);
    if (quick) (void)overall.expired();
    for (;;) {
        sfOp(port, kSfOpWriteDisable);
        if (!ownInstructions) sfInstr(port, kSpiWriteDisable);
        sfKick(port);
        if (const char* message = sfCtlWait(run, port, kSfLimit1s, "timeout : not idle after write disable")) {
            if (!ownInstructions) sfRestore(port);
            return message;
        }
        BYTE status = 0;
        bool enabled = false;
        if (ownInstructions) {
            status = sfReadStatus(port, false);
            enabled = status & kSfOwnWriteEnabled;
        } else {
            sfRestore(port);
            status = sfReadStatus(port, true);
            enabled = status & kSfStatusWriteEnabled;
        }
        if (!enabled) {
            sfOp(port, kSfOpReadMode);
            return nullptr;
        }
        if (quick ? overall.expired() : clock91(run) - start > kSfLimit1s) return "READ_STATUS 2 not responding";
    }
}

}  // namespace

void SFReadEnable(Run&, RegView reg32) { reg32[kSepromCntl1 / 4] = kSfPrescale | kSfOpReadMode; }

const char* SFWriteDisableISSI(Run& run, RegView reg32, ByteView rom) {
    return writeDisable(run, reg32, rom, true);
}

const char* SFWriteDisableSST(Run& run, RegView reg32, ByteView rom) {
    return writeDisable(run, reg32, rom, true);
}

const char* SFWriteDisableATMEL(Run& run, RegView reg32, ByteView rom) {
    return writeDisable(run, reg32, rom, false);
}

const char* SFWriteDisableST(Run& run, RegView reg32, ByteView rom) {
    return writeDisable(run, reg32, rom, false);
}

}  // namespace vorlex
