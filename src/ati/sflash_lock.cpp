// The lock probes: write the complement of what the part holds, without a write enable,
// and see whether anything changed.
#include "app/run.h"
#include "ati/sflash.h"
#include "ati/sflash_ops.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr DWORD kPage128 = 128;
constexpr DWORD kPage256 = 256;
constexpr unsigned kSettleMs = 10;

bool romEquals(ByteView rom, const BYTE* data, DWORD len) {
    for (DWORD i = 0; i < len; ++i)
        if (rom[i] != data[i]) return false;
    return true;
}

// Each byte goes out inverted, 0xFF as 0x00 and 0x5A as 0xA5, so what is offered never equals what
// data says the part holds. data must therefore be a current copy of the ROM.
void writeComplement(ByteView rom, const BYTE* data, DWORD offset, DWORD count) {
    for (DWORD k = 0; k < count; ++k) rom[offset + k] = static_cast<BYTE>(~data[offset + k]);
}

}  // namespace

const char* SFCheckLockATMEL(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len) {
    SfPort port = sfOpen(reg32, rom);
    // A part that still reports writing enabled is turned away before the first page, with its
    // contents untouched.
    if (sfReadStatus(port, true) & kSfStatusWriteEnabled) return "write is not disabled.";
    // Whole pages are sent, so len must be a multiple of 128 or the last page reads and writes
    // past it; 0xFC00 gives 504 pages, ending at 0xFBFF.
    for (DWORD i = 0; i < len; i += kPage128) {
        sfOp(port, kSfOpPage128);
        writeComplement(rom, data, i, kPage128);
        if (const char* m = sfCtlWait(run, port, kSfLimit2s, "timeout : poll asic idle after rom write")) {
            sfRestore(port);
            return m;
        }
        if (const char* m = sfPartWait(run, port, kSfLimit600s, kSfStatusBusy, true,
                                       "timeout : poll rom idle after rom write")) {
            sfRestore(port);
            return m;
        }
        // sfPartWait leaves instruction 0x05 selected, so the entry value goes back before the
        // next page or the final compare.
        sfRestore(port);
        sfOp(port, kSfOpReadMode);
    }
    delay(run, kSettleMs);
    // The compare needs the read mode set at the end of the loop; a single changed byte means not
    // locked.
    return romEquals(rom, data, len) ? nullptr : "Serial Flash ROM is not locked.";
}

const char* SFCheckLockISSI(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len) {
    SfPort port = sfOpen(reg32, rom);
    if (sfReadStatus(port, false) & kSfOwnWriteEnabled) return "write is not disabled.";
    for (DWORD i = 0; i < len; i += kPage256) {
        sfOp(port, kSfOpPage256);
        writeComplement(rom, data, i, kPage256);
        if (const char* m = sfCtlWait(run, port, kSfLimit2s, "timeout : asic not idle after rom write"))
            return m;
        // The controller's own status read selects no instruction, so seprom_cntl2 keeps its value
        // and no exit here has to restore it.
        if (const char* m = sfPartWait(run, port, kSfLimit2s, kSfOwnBusy, false,
                                       "timeout : rom not idle after rom write"))
            return m;
        sfOp(port, kSfOpReadMode);
    }
    delay(run, kSettleMs);
    return romEquals(rom, data, len) ? nullptr : "Serial Flash ROM is not locked.";
}

}  // namespace vorlex
