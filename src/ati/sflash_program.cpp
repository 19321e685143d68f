// The program command for adapters whose BIOS sits in a serial flash part.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "app/interruption.h"
#include "app/run.h"
#include "ati/adapter.h"
#include "ati/image_checks.h"
#include "ati/pci_regs.h"
#include "ati/rom_driver.h"
#include "ati/setup_access.h"
#include "ati/sflash.h"
#include "ati/sflash_ops.h"
#include "platform/console.h"

namespace vorlex {
namespace {

constexpr DWORD kBufferSize = 0x20000;  // the largest serial part, and the ROM window
constexpr BYTE kErased = 0xFF;
constexpr DWORD kHdcpArea = 0x400;      // the top kilobyte of an HDCP chip's ROM
constexpr DWORD kHdcpLimitUnknownSize = 0x10000 - kHdcpArea;

// Result codes of the command.
constexpr int kResultWritten = 0;
constexpr int kResultFailed = 1;
constexpr int kResultAlreadyProgrammed = 2;
constexpr int kResultNoSerialFlash = 3;

WORD word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

DWORD leadingEqual(ByteView rom, const BYTE* data, DWORD len) {
    DWORD n = 0;
    while (n < len && rom[n] == data[n]) ++n;
    return n;
}

}  // namespace

int ComSFProgram(Run& run, int anum, const char* fn, int mac) {
    AtiState& ati = run.ati;
    cflush(run);
    if (anum < 0 || anum >= ati.na) {
        cprintf(run, "Adapter %d not found.\n", anum);
        return kResultFailed;
    }
    const BYTE bn = ati.bus[anum];
    const BYTE dn = ati.dev[anum];
    const WORD idx = ati.asictype[anum];

    if (find_active_device(run, bn, dn) == 1 && ati.na >= 2 && !run.app.force) {
        cputs(run, "Boot card! Cannot be flashed.\n");
        cputs(run, "Use '-f' to force flashing.\n");
        return kResultFailed;
    }

    std::FILE* file = std::fopen(fn, "rb");
    if (file == nullptr) {
        cprintf(run, "\"%s\" File open error.\n", fn);
        return kResultFailed;
    }
    std::unique_ptr<BYTE[]> buf(new (std::nothrow) BYTE[kBufferSize]);
    if (!buf) {
        cputs(run, "Memory allocation error\n");
        std::fclose(file);
        return kResultFailed;
    }
    std::fill(buf.get(), buf.get() + kBufferSize, kErased);

    // The card number is checked against the adapter being programmed; the check opens and
    // closes it itself, no other adapter is left open.
    ati.cardAdapter = anum;
    GetFileInfo(run, &ati.lPtr, &ati.iSize, &ati.cCardNo, file);
    ati.cardAdapter = 0;
    if (ati.cCardNo == 1) {
        cputs(run, "\nThe VGA BIOS file does not match with VGA card!\n");
        if (file) std::fclose(file);
        return kResultFailed;
    }
    // An image larger than the biggest part would not fit the buffer.
    if (ati.iSize > static_cast<int>(kBufferSize)) {
        cputs(run, "File too large.\n");
        std::fclose(file);
        return kResultFailed;
    }
    DWORD imageLength = 0;
    if (ati.iSize > 0 && std::fseek(file, static_cast<long>(ati.lPtr), SEEK_SET) == 0)
        imageLength = static_cast<DWORD>(std::fread(buf.get(), 1, static_cast<std::size_t>(ati.iSize), file));
    std::fclose(file);
    if (imageLength == 0) {
        cputs(run, "Zero byte read\n");
        return kResultFailed;
    }
    // A file shorter than its own image length would be flashed padded with 0xFF.
    if (imageLength < static_cast<DWORD>(ati.iSize)) {
        cputs(run, "File read error.\n");
        return kResultFailed;
    }

    ati.PCIpointer = word(buf.get() + kRomPciDataPointer);
    const WORD biosDeviceId = word(buf.get() + ati.PCIpointer + kPciDataDeviceId);
    const WORD mask = run.config.asicinfo[0].idmask;
    if ((biosDeviceId & mask) == (ati.device_id & mask)) ati.match = 1;
    if (ati.PCIpointer == 0) {
        cputs(run, "File read error.\n");
        return kResultFailed;
    }
    if (!ati.iNewest)
        cprintf(run, "BIOS DeviceID = 0x%04X \nASIC DeviceID = 0x%04X\n", biosDeviceId, ati.device_id);
    if (!ati.match && !run.app.force) {
        cprintf(run, "\nASIC DeviceID does not match with BIOS file \"%s\" DeviceID!\n", fn);
        cputs(run, "Use '-f' to force flashing.\n");
        return kResultFailed;
    }
    // The image's own header and checksum, checked in the parallel command's mode and with
    // its words, before the adapter is opened; "-f" does not pass an unsound image.
    if (mac == 0) {
        if (const char* refusal = RomFileCheckMessage(RomFileCheck(buf.get()))) {
            cprintf(run, "%s\n", refusal);
            return kResultFailed;
        }
    }

    RegView reg32;
    ByteView rom;
    ASICINFO* info = &run.config.asicinfo[idx];
    if (const char* text = SetupAccess(run, bn, dn, info, &reg32, &rom, kAccessProgram)) {
        cprintf(run, "%s.\n", text);
        return kResultFailed;
    }
    read_hwchipid(run, bn, dn);
    RomWriteEnable(run, reg32, info);
    dprintf(run, "%X, (major: %X, minor: %X), prvid = %02X\n", ati.chip_type, ati.chip_version,
            ati.chip_minor, ati.chip_privateid);

    const auto finish = [&] {
        RomWriteDisable(run, reg32, info);
        SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose);
    };

    int romid = static_cast<int>(romStrapCode(reg32));
    if (!SFIdentify(run, reg32, rom, romid)) {
        finish();  // the part stayed busy: nothing said, the controller back in read mode
        return kResultFailed;
    }
    if (romid == kRomM25P05Alt) romid = kRomM25P05Id;

    const DWORD size = Get_RomSFSize(static_cast<WORD>(romid));
    const bool hdcp = isHdcpChip(ati.chip_type);
    DWORD len = imageLength;
    if (size != 0) len = hdcp ? size - kHdcpArea : size;
    dprintf(run, "romid=%d len=%x size=%x\n", romid, len, size);

    // Where the part's size is not known, the image length is written: on an HDCP chip it
    // must then stay below the top kilobyte of a 64 KiB part, as on the parallel path.
    if (hdcp && (size != 0 ? imageLength > len : imageLength > kHdcpLimitUnknownSize)) {
        cputs(run, "File too large, can't write to HDCP area!\n");
        finish();
        return kResultFailed;
    }
    // On other chips an image longer than the part would be cut to the part's size and
    // reported as verified.
    if (size != 0 && imageLength > size) {
        cputs(run, "File too large.\n");
        finish();
        return kResultFailed;
    }

    bool programmed = false;
    const char* writeText = nullptr;
    const char* disableText = nullptr;
    DWORD cmp = 0;
    if (romid > kRomNoSerialAbove) {
        stopIfInterruptedBeforeWriting(run);
        programmed = leadingEqual(rom, buf.get(), len) == len;
        if (!programmed) {
            cprintf(run, "Flash type = %s\n", SRomType[romid]);
            // The families that erase the whole part would lose the HDCP kilobyte: it is
            // read first and programmed back with the image.
            DWORD writeLength = len;
            if (hdcp && size > len && SFWriteErases(romid)) {
                for (DWORD i = len; i < size; ++i) buf[i] = rom[i];
                writeLength = size;
            }
            writeText = SFWriteRoutineFor(romid)(run, reg32, rom, buf.get(), writeLength);
            disableText = SFWriteDisableRoutineFor(romid)(run, reg32, rom);
            SFReadEnable(run, reg32);
            cmp = leadingEqual(rom, buf.get(), len);
        }
    }
    finish();
    buf.reset();

    if (romid <= kRomNoSerialAbove) {
        cputs(run, "Serial flash not detected\n");
        return kResultNoSerialFlash;
    }
    if (programmed) {
        if (!ati.iNewest) {
            cprintf(run, "Flash type = %s\n", SRomType[romid]);
            cputs(run, "Rom already programmed.\n");
        }
        return kResultAlreadyProgrammed;
    }
    if (writeText) {
        cprintf(run, "Error: %s\n", writeText);
        return kResultFailed;
    }
    if (disableText) {
        cprintf(run, "Error: %s\n", disableText);
        return kResultFailed;
    }
    if (cmp != len) {
        cprintf(run, "Verify Error: %d of %d bytes verified\n", static_cast<int>(cmp), static_cast<int>(len));
        return kResultFailed;
    }
    if (hdcp)
        cprintf(run, "%d of %d bytes verified (top 1k HDCP ROM area skipped)\n", static_cast<int>(cmp),
                static_cast<int>(len));
    else
        cprintf(run, "%d of %d bytes verified.\n", static_cast<int>(cmp), static_cast<int>(len));
    stopIfInterruptedAfterWriting(run);
    return kResultWritten;
}

}  // namespace vorlex
