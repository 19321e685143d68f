// The write routines of the serial flash families: erase where the family needs it,
// program the image and verify every page or byte as it is written.
#include <cstdio>

#include "app/run.h"
#include "ati/sflash.h"
#include "ati/sflash_ops.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr DWORD kPage128 = 128;
constexpr DWORD kPage256 = 256;
constexpr BYTE kErased = 0xFF;
constexpr unsigned kSettleMs = 10;           // after the last page, and before an erase kick
constexpr unsigned kWriteEnableSettleMs = 1;  // before a page's write-enable kick
constexpr int kPmcEraseSettleUnits = 6667;    // about 100 ms of 15-us units after the erase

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
    sfOp(port, kSfOpInstruction);
    sfInstr(port, kSpiWriteEnable);
    sfKick(port);
    if ((message = sfCtlWait(run, port, kSfLimit2s, "timeout 1: poll idle after write enable")))
        return fail(port, message);
    if ((message = sfPartWait(run, port, kSfLimit2s, kSfStatusBusy, true,
                              "timeout 1: poll rom idle after write enable")))
        return fail(port, message);

    // Chip erase.
    sfOp(port, kSfOpInstruction);
    sfInstr(port, family.eraseInstruction);
    delay(run, kSettleMs);
    sfKick(port);
    if ((message = sfCtlWait(run, port, kSfLimit2s, "timeout: poll idle after bulk erase")))
        return fail(port, message);
    if ((message = sfPartWait(run, port, kSfLimit600s, kSfStatusBusy, true, family.eraseWaitMessage)))
        return fail(port, message);
    sfRestore(port);
    sfOp(port, kSfOpReadMode);
    if (family.settleAfterErase) wait15microsec(run, kPmcEraseSettleUnits);

    if (firstNotErased(rom, len) != len) return "data not erased";

    DWORD i = 0;
    while (i < len) {
        BYTE status = sfReadStatus(port, true);
        if (!(status & kSfStatusWriteEnabled)) {
            sfOp(port, kSfOpInstruction);
            sfInstr(port, kSpiWriteEnable);
            delay(run, kWriteEnableSettleMs);
            sfKick(port);
            if ((message = sfCtlWait(run, port, kSfLimit2s, "timeout 2: poll idle after write enable")))
                return fail(port, message);
            status = sfReadStatus(port, true);
            if (!(status & kSfStatusWriteEnabled)) return "cannot set write enable";
        }
        sfOp(port, kSfOpPage128);
        for (DWORD k = 0; k < kPage128; ++k) rom[i + k] = data[i + k];
        if ((message = sfCtlWait(run, port, kSfLimit600s, "timeout : poll asic idle after rom write")))
            return fail(port, message);
        if ((message = sfPartWait(run, port, kSfLimit600s, kSfStatusBusy, true,
                                  "timeout : poll rom idle after rom write")))
            return fail(port, message);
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
    delay(run, kSettleMs);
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
    port.readBack = true;
    const char* message = nullptr;

    sfOp(port, kSfOpReadStatus);
    sfInstr(port, kSpiReadStatus);
    BYTE status = rom[0];
    if (status & kSfStatusBlockProtect) {
        // Unprotect: enable the status write, then write status 0.
        sfKick(port);
        sfOp(port, kSfOpInstruction);
        sfInstr(port, kSpiEnableWriteStatus);
        sfKick(port);
        if ((message = sfCtlWait(run, port, kSfLimit2s, "timeout: poll idle after EWSR")))
            return fail(port, message);
        sfOp(port, kSfOpWriteStatus);
        sfInstr(port, kSpiWriteStatus);
        sfKick(port);  // the new status: 0
        if ((message = sfCtlWait(run, port, kSfLimit2s, "timeout: poll idle after WRSR")))
            return fail(port, message);
        sfOp(port, kSfOpReadStatus);
        sfInstr(port, kSpiReadStatus);
        status = rom[0];
        if (status & kSfStatusBlockProtect) return fail(port, "error: cannot disable block protection");
    }

    // Write enable.
    sfKick(port);
    sfOp(port, kSfOpInstruction);
    sfInstr(port, kSpiWriteEnable);
    sfKick(port);
    if ((message = sfCtlWait(run, port, kSfLimit2s, "timeout 1: poll idle after write enable")))
        return fail(port, message);
    if ((message = sfPartWait(run, port, kSfLimit2s, kSfStatusBusy, true,
                              "timeout 1: poll rom idle after write enable")))
        return fail(port, message);

    // Chip erase.
    sfKick(port);
    sfOp(port, kSfOpInstruction);
    sfInstr(port, kSpiChipEraseSst);
    sfKick(port);
    if ((message = sfCtlWait(run, port, kSfLimit2s, "timeout: poll idle after bulk erase")))
        return fail(port, message);
    if ((message = sfPartWait(run, port, kSfLimit10s, kSfStatusBusy, true,
                              "timeout: poll rom idle after bulk erase")))
        return fail(port, message);
    sfRestore(port);
    sfOp(port, kSfOpReadMode);

    if (firstNotErased(rom, len) != len) return "data not erased";

    DWORD i = 0;
    while (i < len) {
        sfKick(port);
        sfOp(port, kSfOpInstruction);
        sfInstr(port, kSpiWriteEnable);
        sfKick(port);
        if ((message = sfCtlWait(run, port, kSfLimit600s, "timeout 2: poll idle after write enable")))
            return fail(port, message);
        sfOp(port, kSfOpReadStatus);
        sfInstr(port, kSpiReadStatus);
        status = rom[0];
        if (!(status & kSfStatusWriteEnabled)) return fail(port, "cannot set write enable");

        sfOp(port, kSfOpReadMode);  // a single byte written in read mode is programmed
        rom[i] = data[i];
        if ((message = sfCtlWait(run, port, kSfLimit600s, "timeout : poll asic idle after rom write")))
            return fail(port, message);
        if ((message = sfPartWait(run, port, kSfLimit600s, kSfStatusBusy, true,
                                  "timeout : poll rom idle after rom write")))
            return fail(port, message);
        sfRestore(port);
        sfOp(port, kSfOpReadMode);

        if (rom[i] == data[i]) {
            ++i;
            continue;
        }
        if (++err > kSfMaxVerifyErrors) return formatWriteError(run.ati.sflash.sstError, i);
    }
    delay(run, kSettleMs);
    return nullptr;
}

const char* SFWriteISSI(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len) {
    std::uint32_t err = 0;
    SfPort port = sfOpen(reg32, rom);  // seprom_cntl2 is never changed here
    const char* message = nullptr;

    BYTE status = sfReadStatus(port, false);
    if (!(status & kSfOwnWriteEnabled)) {
        sfOp(port, kSfOpInstruction);
        sfKick(port);
        if ((message = sfCtlWait(run, port, kSfLimit2s, "timeout : not idle after write enable")))
            return message;
        status = sfReadStatus(port, false);
        if (!(status & kSfOwnWriteEnabled)) return "cannot set write enable";
    }

    DWORD j = 0;
    while (j < len) {
        sfOp(port, kSfOpPage256);
        for (DWORD k = 0; k < kPage256; ++k) rom[j + k] = data[j + k];
        if ((message = sfCtlWait(run, port, kSfLimit2s, "timeout : asic not idle after rom write")))
            return message;
        if ((message = sfPartWait(run, port, kSfLimit2s, kSfOwnBusy, false,
                                  "timeout : rom not idle after rom write")))
            return message;
        sfOp(port, kSfOpReadMode);

        const DWORD k = firstDifference(rom, data, j, kPage256);
        if (k == kPage256) {
            j += kPage256;
            continue;
        }
        if (++err > kSfMaxVerifyErrors) return formatWriteError(run.ati.sflash.issiError, j + k);
    }
    delay(run, kSettleMs);
    return nullptr;
}

}  // namespace vorlex
