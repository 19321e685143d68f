// The program command for adapters whose BIOS sits in a serial flash part.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "app/flash_progress.h"
#include "app/interruption.h"
#include "app/run.h"
#include "ati/adapter.h"
#include "ati/image_checks.h"
#include "ati/pci_regs.h"
#include "ati/program_session.h"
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

DWORD leadingEqual(ByteView rom, const BYTE* data, DWORD len) {
    DWORD n = 0;
    while (n < len && rom[n] == data[n]) ++n;
    return n;
}

}  // namespace

int ComSFProgram(Run& run, int anum, const char* fn, int mac, ImageFile image) {
    AtiState& ati = run.ati;
    cflush(run);
    if (anum < 0 || anum >= ati.na) {
        cprintf(run, "Adapter %d not found.\n", anum);
        return kResultFailed;
    }
    ProgramSession session(run, anum, run.config.asicinfo.data() + ati.asictype[anum]);
    if (!session.bootCardAllowed()) return kResultFailed;

    if (!session.takeImage(fn, std::move(image))) {
        cprintf(run, "\"%s\" File open error.\n", fn);
        session.explainOpenFailure();
        return kResultFailed;
    }
    std::unique_ptr<BYTE[]> buf(new (std::nothrow) BYTE[kBufferSize]);
    if (!buf) {
        cputs(run, "Memory allocation error\n");
        return kResultFailed;
    }
    std::fill(buf.get(), buf.get() + kBufferSize, kErased);

    if (!session.imageFitsCard()) return kResultFailed;
    // An image larger than the biggest part would not fit the buffer.
    if (ati.iSize > static_cast<int>(kBufferSize)) {
        cputs(run, "File too large.\n");
        return kResultFailed;
    }
    const DWORD wanted = ati.iSize > 0 ? static_cast<DWORD>(ati.iSize) : 0;
    const DWORD imageLength = session.readImage(buf.get(), wanted);
    if (imageLength == 0) {
        cputs(run, "Zero byte read\n");
        // An image length of 0 is the image's own doing; anything else is the file's.
        if (wanted != 0) session.explainShortRead(0, wanted);
        return kResultFailed;
    }
    // A file shorter than its own image length would be flashed padded with 0xFF.
    if (imageLength < wanted) {
        cputs(run, "File read error.\n");
        session.explainShortRead(imageLength, wanted);
        return kResultFailed;
    }

    // The whole buffer is readable: the device ID of a structure past the image reads erased.
    WORD biosDeviceId = 0;
    if (!session.readImageDevice(buf.get(), kBufferSize, biosDeviceId)) {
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

    if (const char* text = session.openAdapter()) {
        cprintf(run, "%s.\n", text);
        return kResultFailed;
    }
    const RegView reg32 = session.reg();
    const ByteView rom = session.rom();
    read_hwchipid(run, session.bus(), session.device());
    session.enableWrites();
    dprintf(run, "%X, (major: %X, minor: %X), prvid = %02X\n", ati.chip_type, ati.chip_version,
            ati.chip_minor, ati.chip_privateid);

    int romid = static_cast<int>(romStrapCode(reg32));
    if (!SFIdentify(run, reg32, rom, romid)) {
        return kResultFailed;  // the part stayed busy: nothing said, the controller back in read mode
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
        return kResultFailed;
    }
    // On other chips an image longer than the part would be cut to the part's size and
    // reported as verified.
    if (size != 0 && imageLength > size) {
        cputs(run, "File too large.\n");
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
            // The whole part where its size is known, else as much as is written.
            session.backupBeforeErase(size != 0 ? size : writeLength);
            // The last moment a stop request leaves the part untouched: the routine's first
            // command follows at once.
            stopIfInterruptedBeforeWriting(run);
            const ProgressScope progress(run);
            writeText = SFWriteRoutineFor(romid)(run, reg32, rom, buf.get(), writeLength);
            disableText = SFWriteDisableRoutineFor(romid)(run, reg32, rom);
            SFReadEnable(run, reg32);
            cmp = leadingEqual(rom, buf.get(), len);
        }
    }
    session.closeAdapter();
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
