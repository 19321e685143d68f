// Whether an adapter's serial ROM is write-locked. The probe tries to program the
// complement of what the part holds; should the part take it, the old contents are
// written back before the adapter is closed.
#include <algorithm>
#include <memory>
#include <new>

#include "app/run.h"
#include "ati/adapter.h"
#include "ati/pci_regs.h"
#include "ati/setup_access.h"
#include "ati/sflash.h"
#include "platform/console.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr DWORD kBufferSize = 0x20000;
constexpr DWORD kPart64K = 0x10000;
constexpr DWORD kPart128K = 0x20000;
constexpr DWORD kHdcpArea = 0x400;
constexpr unsigned kSettleMs = 10;
constexpr BYTE kErased = 0xFF;

// On HDCP chips the probe stays out of the top kilobyte. Where the part's size is not
// known, 0xFC00 keeps it out of the top kilobyte of any part of 64 KiB or more.
DWORD checkLength(bool hdcp, DWORD size) {
    if (!hdcp) return kBufferSize;
    if (size == kPart128K || size == kPart64K) return size - kHdcpArea;
    return kPart64K - kHdcpArea;
}

bool romEquals(ByteView rom, const BYTE* data, DWORD len) {
    for (DWORD i = 0; i < len; ++i)
        if (rom[i] != data[i]) return false;
    return true;
}

}  // namespace

void SFRestoreContents(Run& run, RegView reg32, ByteView rom, int romid, BYTE* copy, DWORD len,
                       DWORD size, bool hdcp) {
    if (romid == kRomM25P05Alt) romid = kRomM25P05Id;
    DWORD writeLength = size != 0 ? std::min(len, size) : len;
    if (hdcp && size > writeLength && SFWriteErases(romid)) {
        for (DWORD i = writeLength; i < size; ++i) copy[i] = rom[i];
        writeLength = size;
    }
    const char* failed = SFWriteRoutineFor(romid)(run, reg32, rom, copy, writeLength);
    if (failed) dprintf(run, "restore after lock probe: %s\n", failed);
    SFWriteDisableRoutineFor(romid)(run, reg32, rom);
    SFReadEnable(run, reg32);
}

int SFRomCheckLock(Run& run, BYTE bn, BYTE dn, WORD idx) {
    AtiState& ati = run.ati;
    if (idx >= run.config.nasic) return 0;  // no definition: the adapter cannot be opened
    std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[kBufferSize]);
    if (!copy) {
        cputs(run, "Memory allocation error\n");
        return 1;
    }
    std::fill(copy.get(), copy.get() + kBufferSize, kErased);

    RegView reg32;
    ByteView rom;
    ASICINFO* info = &run.config.asicinfo[idx];
    if (const char* text = SetupAccess(run, bn, dn, info, &reg32, &rom, kAccessProgram)) {
        cprintf(run, "%s.\n", text);
        return 0;
    }
    read_hwchipid(run, bn, dn);
    dprintf(run, "%X, (major: %X, minor: %X), prvid = %02X\n", ati.chip_type, ati.chip_version,
            ati.chip_minor, ati.chip_privateid);

    const int romid = static_cast<int>(romStrapCode(reg32));
    const DWORD size = Get_RomSFSize(static_cast<WORD>(romid));
    const bool hdcp = isHdcpChip(ati.chip_type);
    const DWORD len = checkLength(hdcp, size);
    dprintf(run, "romsize: %#x len: %#x\n", size, len);

    const char* probeText = nullptr;
    const char* disableText = nullptr;
    if (romid > kRomNoSerialAbove) {
        for (DWORD i = 0; i < len; ++i) copy[i] = rom[i];
        delay(run, kSettleMs);
        if (SFLockProbeIsAtmel(romid)) {
            probeText = SFCheckLockATMEL(run, reg32, rom, copy.get(), len);
            disableText = SFWriteDisableATMEL(run, reg32, rom);
        } else {
            probeText = SFCheckLockISSI(run, reg32, rom, copy.get(), len);
            disableText = SFWriteDisableISSI(run, reg32, rom);
        }
        SFReadEnable(run, reg32);
        // A part that took the probe gets its old contents back.
        if (!romEquals(rom, copy.get(), len)) {
            RomWriteEnable(run, reg32, info);
            SFRestoreContents(run, reg32, rom, romid, copy.get(), len, size, hdcp);
            RomWriteDisable(run, reg32, info);
        }
    }
    SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose);
    return probeText == nullptr && disableText == nullptr ? 1 : 0;
}

}  // namespace vorlex
