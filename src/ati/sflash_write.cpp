// The write routines of the serial flash families: erase where the family needs it,
// program the image and verify every page or byte as it is written. In the fast mode the
// fixed waits are left out (the part's status has shown it ready each time), and the waits
// for the part poll its status as fast as the controller answers.
#include <cstdio>

#include "app/flash_progress.h"
#include "app/run.h"
#include "ati/flash_limits.h"
#include "ati/sflash.h"
#include "ati/sflash_ops.h"
#include "ati/sflash_step.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr DWORD kPage128 = 128;
constexpr DWORD kPage256 = 256;
constexpr BYTE kErased = 0xFF;
constexpr unsigned kSettleMs = 10;           // after the last page, and before an erase kick
constexpr unsigned kWriteEnableSettleMs = 1;  // before a page's write-enable kick
constexpr int kPmcEraseSettleUnits = 6667;    // about 100 ms of 15-us units after the erase

bool fast(Run& run) { return run.platform.fastMode(); }

// The pause after the last page or byte; none in the fast mode.
void settleAtEnd(Run& run) {
    if (!fast(run)) delay(run, kSettleMs);
}

// The waits after a page or byte is written: the ATMEL, ST, PMC and SST routines with the
// part's status, the ISSI routine with the controller's own.
constexpr SfWaits kWaitsAfterWrite{.controllerLimit = kSfLimit600s,
                                   .controllerMessage = "timeout : poll asic idle after rom write",
                                   .partLimit = kSfLimit600s,
                                   .partMessage = "timeout : poll rom idle after rom write"};
constexpr SfWaits kWaitsAfterIssiWrite{.controllerLimit = kSfLimit2s,
                                       .controllerMessage = "timeout : asic not idle after rom write",
                                       .partLimit = kSfLimit2s,
                                       .partMessage = "timeout : rom not idle after rom write",
                                       .partBit = kSfOwnBusy,
                                       .selectStatus = false};

// Every return of a routine that selected an instruction puts seprom_cntl2 back first.
const char* fail(SfPort& port, const char* message) {
    sfRestore(port);
    return message;
}

const char* formatWriteError(std::array<char, kSerialErrorTextSize>& text, DWORD offset) {
    std::snprintf(text.data(), text.size(), "write error at %d", static_cast<int>(offset));
    return text.data();
}

// The first offset in 0 .. len-1 that does not read erased, or len.
DWORD firstNotErased(ByteView rom, DWORD len) {
    for (DWORD i = 0; i < len; ++i)
        if (rom[i] != kErased) return i;
    return len;
}

// Compares count ROM bytes from offset with data; the index of the first difference, or
// count when the page reads back as written.
DWORD firstDifference(ByteView rom, const BYTE* data, DWORD offset, DWORD count) {
    for (DWORD k = 0; k < count; ++k)
        if (rom[offset + k] != data[offset + k]) return k;
    return count;
}

// What sets the ATMEL, ST and PMC routines apart.
struct PagedFamily {
    BYTE eraseInstruction;
    const char* eraseWaitMessage;
    bool settleAfterErase;  // PMC: about 100 ms before the blank check
};

const char* writeErasedPages(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len,
                             const PagedFamily& family,
                             std::array<char, kSerialErrorTextSize>& errorText) {
    std::uint32_t err = 0;
    SfPort port = sfOpen(reg32, rom);
    const char* message = nullptr;

    // Write enable before the erase.
    if ((message = sfSend(run, port, {.operation = kSfOpInstruction, .instruction = kSpiWriteEnable},
                          {.controllerLimit = kSfLimit2s,
                           .controllerMessage = "timeout 1: poll idle after write enable",
                           .partLimit = kSfLimit2s,
                           .partMessage = "timeout 1: poll rom idle after write enable"})))
        return fail(port, message);

    // Chip erase.
    progressErasing(run, len);
    if ((message = sfSend(run, port,
                          {.operation = kSfOpInstruction, .instruction = family.eraseInstruction,
                           .settleMs = kSettleMs},
                          {.controllerLimit = kSfLimit2s,
                           .controllerMessage = "timeout: poll idle after bulk erase",
                           .partLimit = kSfLimit600s,
                           .partMessage = family.eraseWaitMessage})))
        return fail(port, message);
    sfRestore(port);
    sfOp(port, kSfOpReadMode);
    if (family.settleAfterErase && !fast(run)) wait15microsec(run, kPmcEraseSettleUnits);
    progressErased(run, len);

    if (firstNotErased(rom, len) != len) return "data not erased";

    DWORD i = 0;
    while (i < len) {
        progressProgramming(run, i, len);
        BYTE status = sfReadStatus(port, true);
        if (!(status & kSfStatusWriteEnabled)) {
            if ((message = sfSend(run, port,
                                  {.operation = kSfOpInstruction, .instruction = kSpiWriteEnable,
                                   .settleMs = kWriteEnableSettleMs},
                                  {.controllerLimit = kSfLimit2s,
                                   .controllerMessage = "timeout 2: poll idle after write enable"})))
                return fail(port, message);
            status = sfReadStatus(port, true);
            if (!(status & kSfStatusWriteEnabled)) return "cannot set write enable";
        }
        sfOp(port, kSfOpPage128);
        for (DWORD k = 0; k < kPage128; ++k) rom[i + k] = data[i + k];
        if ((message = sfAwait(run, port, kWaitsAfterWrite))) return fail(port, message);
        sfRestore(port);
        sfOp(port, kSfOpReadMode);

        const DWORD k = firstDifference(rom, data, i, kPage128);
        if (k == kPage128) {
            i += kPage128;
            continue;
        }
        if (++err > kSfMaxVerifyErrors) return formatWriteError(errorText, i + k);
        // The same page is written again, without a new erase.
    }
    settleAtEnd(run);
    return nullptr;
}

}  // namespace

const char* SFWriteATMEL(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len) {
    static constexpr PagedFamily family{kSpiChipEraseAtmel, "timeout: poll rom idle after bulk erase",
                                        false};
    return writeErasedPages(run, reg32, rom, data, len, family, run.ati.sflash.atmelError);
}

const char* SFWriteST(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len) {
    static constexpr PagedFamily family{kSpiChipErase, "timeout : poll rom idle after bulk erase",
                                        false};
    return writeErasedPages(run, reg32, rom, data, len, family, run.ati.sflash.stError);
}

const char* SFWritePMC(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len) {
    static constexpr PagedFamily family{kSpiChipErase, "timeout : poll rom idle after bulk erase",
                                        true};
    return writeErasedPages(run, reg32, rom, data, len, family, run.ati.sflash.pmcError);
}

const char* SFWriteSST(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len) {
    std::uint32_t err = 0;
    SfPort port = sfOpen(reg32, rom);
    // The read-backs only let each write settle; the fast mode goes on at once.
    port.readBack = !fast(run);
    const FlashLimits limits = sst25vf512Limits();
    const char* message = nullptr;

    sfOp(port, kSfOpReadStatus);
    sfInstr(port, kSpiReadStatus);
    BYTE status = rom[0];
    if (status & kSfStatusBlockProtect) {
        // Unprotect: enable the status write, then write status 0 (the kick's byte).
        if ((message = sfSend(run, port,
                              {.operation = kSfOpInstruction, .instruction = kSpiEnableWriteStatus,
                               .kickFirst = true},
                              {.controllerLimit = kSfLimit2s, .controllerMessage = "timeout: poll idle after EWSR"})))
            return fail(port, message);
        if ((message = sfSend(run, port, {.operation = kSfOpWriteStatus, .instruction = kSpiWriteStatus},
                              {.controllerLimit = kSfLimit2s, .controllerMessage = "timeout: poll idle after WRSR"})))
            return fail(port, message);
        sfOp(port, kSfOpReadStatus);
        sfInstr(port, kSpiReadStatus);
        status = rom[0];
        if (status & kSfStatusBlockProtect) return fail(port, "error: cannot disable block protection");
    }

    // Write enable.
    if ((message = sfSend(run, port,
                          {.operation = kSfOpInstruction, .instruction = kSpiWriteEnable, .kickFirst = true},
                          {.controllerLimit = kSfLimit2s,
                           .controllerMessage = "timeout 1: poll idle after write enable",
                           .partLimit = kSfLimit2s,
                           .partMessage = "timeout 1: poll rom idle after write enable"})))
        return fail(port, message);

    // Chip erase.
    progressErasing(run, len);
    if ((message = sfSend(run, port,
                          {.operation = kSfOpInstruction, .instruction = kSpiChipEraseSst, .kickFirst = true},
                          {.controllerLimit = kSfLimit2s,
                           .controllerMessage = "timeout: poll idle after bulk erase",
                           .partLimit = kSfLimit10s,
                           .partMessage = "timeout: poll rom idle after bulk erase",
                           .partMaxUs = limits.chipEraseUs})))
        return fail(port, message);
    sfRestore(port);
    sfOp(port, kSfOpReadMode);
    progressErased(run, len);

    if (firstNotErased(rom, len) != len) return "data not erased";

    DWORD i = 0;
    while (i < len) {
        progressProgramming(run, i, len);
        if ((message = sfSend(run, port,
                              {.operation = kSfOpInstruction, .instruction = kSpiWriteEnable, .kickFirst = true},
                              {.controllerLimit = kSfLimit600s,
                               .controllerMessage = "timeout 2: poll idle after write enable"})))
            return fail(port, message);
        sfOp(port, kSfOpReadStatus);
        sfInstr(port, kSpiReadStatus);
        status = rom[0];
        if (!(status & kSfStatusWriteEnabled)) return fail(port, "cannot set write enable");

        sfOp(port, kSfOpReadMode);  // a single byte written in read mode is programmed
        rom[i] = data[i];
        SfWaits afterByte = kWaitsAfterWrite;
        afterByte.partMaxUs = limits.byteProgramUs;
        if ((message = sfAwait(run, port, afterByte))) return fail(port, message);
        sfRestore(port);
        sfOp(port, kSfOpReadMode);

        if (rom[i] == data[i]) {
            ++i;
            continue;
        }
        if (++err > kSfMaxVerifyErrors) return formatWriteError(run.ati.sflash.sstError, i);
    }
    settleAtEnd(run);
    return nullptr;
}

const char* SFWriteISSI(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len) {
    std::uint32_t err = 0;
    SfPort port = sfOpen(reg32, rom);  // seprom_cntl2 is never changed here
    const char* message = nullptr;

    BYTE status = sfReadStatus(port, false);
    if (!(status & kSfOwnWriteEnabled)) {
        if ((message = sfSend(run, port, {.operation = kSfOpInstruction},
                              {.controllerLimit = kSfLimit2s,
                               .controllerMessage = "timeout : not idle after write enable"})))
            return message;
        status = sfReadStatus(port, false);
        if (!(status & kSfOwnWriteEnabled)) return "cannot set write enable";
    }

    DWORD j = 0;
    while (j < len) {
        progressProgramming(run, j, len);
        sfOp(port, kSfOpPage256);
        for (DWORD k = 0; k < kPage256; ++k) rom[j + k] = data[j + k];
        if ((message = sfAwait(run, port, kWaitsAfterIssiWrite))) return message;
        sfOp(port, kSfOpReadMode);

        const DWORD k = firstDifference(rom, data, j, kPage256);
        if (k == kPage256) {
            j += kPage256;
            continue;
        }
        if (++err > kSfMaxVerifyErrors) return formatWriteError(run.ati.sflash.issiError, j + k);
    }
    settleAtEnd(run);
    return nullptr;
}

}  // namespace vorlex
