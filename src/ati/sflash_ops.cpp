/*
 * Drives the serial-EEPROM controller: an operation word goes to seprom_cntl1, an instruction,
 * where needed, to seprom_cntl2, and ROM window accesses then start the operation or fetch its
 * answer. sfOpen must run before an instruction is selected, because sfInstr and sfRestore both
 * rely on the seprom_cntl2 value it saves in the port. The two waits return null on success and
 * the caller's message on timeout.
 */
#include "ati/sflash_ops.h"

#include "app/run.h"
#include "ati/fast_wait.h"
#include "ati/flash_limits.h"
#include "ati/sflash.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr DWORD kInstructionShift = 16;
constexpr DWORD kKeptCntl2Bits = 0xFFFF;

bool sfFast(Run& run) { return run.platform.fastMode(); }

}  // namespace

SfPort sfOpen(RegView reg, ByteView rom) {
    SfPort port{reg, rom, 0, false};
    port.savedCntl2 = reg[kSepromCntl2 / 4];
    return port;
}

void sfOp(SfPort& port, DWORD operation) {
    port.reg[kSepromCntl1 / 4] = kSfPrescale | operation;
    if (port.readBack && operation == kSfOpReadMode) (void)static_cast<DWORD>(port.reg[kSepromCntl1 / 4]);
}

void sfInstr(SfPort& port, BYTE instruction) {
    // Bits 24..31 are written as zero: a saved 0x12345678 with instruction 0x05 becomes 0x00055678
    // until sfRestore puts the whole value back.
    port.reg[kSepromCntl2 / 4] =
        (port.savedCntl2 & kKeptCntl2Bits) | static_cast<DWORD>(instruction) << kInstructionShift;
    if (port.readBack) (void)static_cast<DWORD>(port.reg[kSepromCntl2 / 4]);
}

void sfRestore(SfPort& port) { port.reg[kSepromCntl2 / 4] = port.savedCntl2; }

void sfKick(SfPort& port) { port.rom[0] = 0; }

const char* sfCtlWait(Run& run, SfPort& port, DWORD limit, const char* message) {
    if (sfFast(run)) {
        // The busy flags read back to back, the time kept only while the controller is
        // still busy.
        if (!(port.reg[kSepromCntl1 / 4] & kSfControllerBusy)) return nullptr;
        FastWait wait(run, clockUnitsToUs(limit));
        (void)wait.expired();
        while (port.reg[kSepromCntl1 / 4] & kSfControllerBusy)
            if (wait.expired()) return message;
        return nullptr;
    }
    const DWORD start = clock91(run);
    while (port.reg[kSepromCntl1 / 4] & kSfControllerBusy) {
        if (clock91(run) - start > limit) return message;
    }
    return nullptr;
}

// With selectStatus, instruction 0x05 stays selected on success and on timeout alike, so the
// caller has to call sfRestore.
const char* sfPartWait(Run& run, SfPort& port, DWORD limit, BYTE bit, bool selectStatus,
                       const char* message, std::uint32_t datasheetMaxUs) {
    if (sfFast(run)) {
        FastWait wait(run, fastBound(datasheetMaxUs, clockUnitsToUs(limit)));
        sfOp(port, kSfOpReadStatus);
        if (selectStatus) sfInstr(port, kSpiReadStatus);
        for (;;) {
            const BYTE status = port.rom[0];
            if (!(status & bit)) return nullptr;
            if (wait.expired()) return message;
            sfOp(port, kSfOpReadStatus);
        }
    }
    const DWORD start = clock91(run);
    sfOp(port, kSfOpReadStatus);
    if (selectStatus) sfInstr(port, kSpiReadStatus);
    for (;;) {
        const BYTE status = port.rom[0];
        if (!(status & bit)) return nullptr;
        if (clock91(run) - start > limit) return message;
        // Only the operation word is repeated for each poll; the instruction remains selected in
        // seprom_cntl2.
        sfOp(port, kSfOpReadStatus);
    }
}

// The controller is left in the status operation, so callers must set another one before reading
// ROM data.
BYTE sfReadStatus(SfPort& port, bool selectStatus) {
    sfOp(port, kSfOpReadStatus);
    if (!selectStatus) return port.rom[0];
    sfInstr(port, kSpiReadStatus);
    const BYTE status = port.rom[0];
    sfRestore(port);
    return status;
}

}  // namespace vorlex
