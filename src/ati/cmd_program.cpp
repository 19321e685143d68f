// "-p", "-u" and "-pm": an adapter's flash ROM programmed from a BIOS image file, after the
// chain of checks that the image belongs to the card.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/interruption.h"
#include "app/run.h"
#include "app/safe_write.h"
#include "ati/adapter.h"
#include "ati/ati_commands.h"
#include "ati/image_checks.h"
#include "ati/pci_regs.h"
#include "ati/program_session.h"
#include "ati/rom_checksum.h"
#include "ati/rom_driver.h"
#include "ati/rom_entry.h"
#include "ati/rom_identify.h"
#include "ati/setup_access.h"
#include "ati/sflash.h"
#include "platform/console.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr DWORD kBufferSize = 0x30000;
// The buffers are indexed up to the part's size, which the entry check keeps within the window.
static_assert(kBufferSize >= kRomWindowSize);
constexpr std::size_t kMessageRoom = 256;
constexpr int kBoardPrefix = 7;  // "113-" and three more: the board family
constexpr DWORD k64K = 0x10000;
constexpr DWORD k128K = 0x20000;
constexpr DWORD kBelowHdcp = 0xFC00;  // a 64 KiB part less its HDCP kilobyte
constexpr unsigned kAfterProgramMs = 300;
constexpr WORD kInvertedBoardChip = 0x514C;
constexpr int kResultNotOpened = 3;

const char* usageLine(int mac) {
    if (mac == 1) return "Format : vorlex -pm <filename> [r]\n";
    if (mac == kModeInverted) return "Format : vorlex -pi <filename> [r]\n";
    return "Format : vorlex -p <filename> [r]\n";
}

// The version number of a part number: its first 7 characters and every further '-' read
// as '0', the result read as a decimal number up to its first other character.
long versionNumber(const char* partNumber, char* digits) {
    std::strncpy(digits, partNumber, kPartNumberLength);
    digits[kPartNumberLength] = '\0';
    const std::size_t n = std::strlen(digits);
    for (std::size_t i = 0; i < n; ++i)
        if (i < static_cast<std::size_t>(kBoardPrefix) || digits[i] == '-') digits[i] = '0';
    long value = 0;
    for (const char* c = digits; std::isdigit(static_cast<unsigned char>(*c)); ++c)
        value = value * 10 + (*c - '0');
    return value;
}

// Writes the message to "error.log" (never through a link planted there, never into a device
// or FIFO); false, with a line on standard error, when the log cannot be made.
bool logMessage(Run& run, const char* message) {
    constexpr const char* kErrorLogName = "error.log";
    const WriteProblem problem = writeWholeFile(kErrorLogName, message);
    reportWriteProblem(run, kErrorLogName, problem);
    return !problem.any();
}

// The buffers and the logged message of one call; the session holds the adapter and the file.
struct ProgramCall {
    Run& run;
    ProgramSession session;
    std::vector<BYTE> buf, databuf, rombuf;
    char errmsg1[kMessageRoom] = {};

    ProgramCall(Run& r, int anum, ASICINFO* info) : run(r), session(r, anum, info) {}
    void closeAdapter() { session.closeAdapter(); }
    // Prints the logged message with the format, writes the log; the result 1 either way.
    int logged(const char* printFormat) {
        cprintf(run, printFormat, errmsg1);
        logMessage(run, errmsg1);
        return 1;
    }
};

}  // namespace

int ComLnProgram(Run& run, const char* num, const char* fn, const char* rb, int mac) {
    (void)rb;  // accepted and not used
    AtiState& s = run.ati;
    cflush(run);
    if (fn == nullptr || (num != nullptr && !std::isdigit(static_cast<unsigned char>(num[0])))) {
        cputs(run, usageLine(mac));
        return 1;
    }
    FindAdapter(run);
    int anum = 0;
    if (num != nullptr) {
        anum = leadingNumber(num);
        if (anum < 0 || anum >= s.na) {
            cprintf(run, "Adapter %d not found.\n", anum);
            return 1;
        }
    } else {
        anum = GetDefBnDn(run);
        if (anum >= s.na) {
            cputs(run, "Adapter with flash ROM not found.\n");
            return 1;
        }
    }
    const BYTE bn = s.bus[anum];
    const BYTE dn = s.dev[anum];
    const WORD idx = s.asictype[anum];
    dprintf(run, "bn:%x dn:%x idx:%x anum:%d nasic:%d\n", bn, dn, idx, anum, s.na);
    ASICINFO* info = adapterDefinition(run, anum);
    if (info == nullptr) return 1;

    s.rtype = CheckParSer(run, bn, dn);
    if (s.rtype == 0) {
        cputs(run, "Serial ROM\n");
        return ComSFProgram(run, anum, fn, mac);
    }
    cputs(run, "Parallel ROM\n");

    ProgramCall call(run, anum, info);
    try {
        call.buf.assign(kBufferSize, 0xFF);
        call.databuf.assign(kBufferSize, 0xFF);
        call.rombuf.assign(kBufferSize, 0xFF);
    } catch (const std::bad_alloc&) {
        cputs(run, "Memory allocation error\n");
        return 1;
    }
    if (!call.session.bootCardAllowed()) return 1;
    if (const char* error = call.session.openAdapter()) {
        cprintf(run, "%s.\n", error);
        return kResultNotOpened;
    }
    const ByteView rom = call.session.rom();

    // The ROM's part number and version.
    char rzBiosPartNum[kPartNumberLength + 1] = {};
    char romBiosPartNum[kPartNumberLength + 1] = {};
    char szBiosPartNum[kPartNumberLength + 1] = {};
    char fileBiosPartNum[kPartNumberLength + 1] = {};
    char romBiosVer[kPartNumberLength + 1] = {};
    char fileBiosVer[kPartNumberLength + 1] = {};
    DWORD len = static_cast<DWORD>(rom[kRomLengthByte]) * kRomLengthUnit;
    for (DWORD i = 0; i < len; ++i) call.rombuf[i] = rom[i];
    PartNumSearch(run, call.rombuf.data(), len, rzBiosPartNum);
    if (std::strstr(rzBiosPartNum, "113-")) cprintf(run, "ROM BiosP/N  = %s\n", rzBiosPartNum);
    std::strcpy(romBiosPartNum, rzBiosPartNum);
    rzBiosPartNum[kBoardPrefix] = '\0';
    const long lromBiosVer = versionNumber(romBiosPartNum, romBiosVer);
    dprintf(run, "%s %ld\n", romBiosVer, lromBiosVer);

    // The image.
    if (!call.session.openImage(fn)) {
        call.closeAdapter();
        std::snprintf(call.errmsg1, sizeof call.errmsg1, "\"%s\" File open error.\n", fn);
        return call.logged("%s\n");
    }
    if (!call.session.imageFitsCard()) return 1;
    const DWORD wanted = s.iSize > 0 ? static_cast<DWORD>(s.iSize) : 0;
    len = call.session.readImage(call.buf.data(), wanted < kBufferSize ? wanted : kBufferSize);
    if (len == 0 || len < wanted) {
        // Nothing, or less than the image's own length says: a cut file is never programmed.
        call.closeAdapter();
        cputs(run, "File read error.\n");
        return 1;
    }
    std::copy(call.buf.begin(), call.buf.begin() + len, call.databuf.begin());

    WORD biosDevice = 0;
    if (!call.session.readImageDevice(call.buf.data(), len, biosDevice)) {
        call.closeAdapter();
        cputs(run, "File read error.\n");
        return 1;
    }
    cprintf(run, "   BIOS DeviceID = 0x%04X \n   ASIC DeviceID = 0x%04X\n", biosDevice, s.device_id);
    if (s.match == 0 && !run.app.force) {
        call.closeAdapter();
        std::snprintf(call.errmsg1, sizeof call.errmsg1,
                      "Error: ASIC DeviceID does not match with BIOS file \"%s\" DeviceID!\n", fn);
        return call.logged("\n%s");
    }
    PartNumSearch(run, call.databuf.data(), len, szBiosPartNum);
    std::strcpy(fileBiosPartNum, szBiosPartNum);
    szBiosPartNum[kBoardPrefix] = '\0';
    if (std::strstr(fileBiosPartNum, "113-")) cprintf(run, "   File BiosP/N = %s\n", fileBiosPartNum);
    if (std::strcmp(rzBiosPartNum, szBiosPartNum) != 0 && !run.app.force) {
        call.closeAdapter();
        std::snprintf(call.errmsg1, sizeof call.errmsg1, "Error: BIOS P/N doesn't match.\n");
        cprintf(run, "\n%s", call.errmsg1);
        cputs(run, "Use '-f' to force flashing.\n");
        logMessage(run, call.errmsg1);
        return 1;
    }
    const long lfileBiosVer = versionNumber(fileBiosPartNum, fileBiosVer);
    dprintf(run, "%s %ld\n", fileBiosVer, lfileBiosVer);
    if (lfileBiosVer < lromBiosVer && !run.app.force) {
        call.closeAdapter();
        std::snprintf(call.errmsg1, sizeof call.errmsg1, "Error: BIOS '%s' is older than BIOS '%s'.\n",
                      fileBiosPartNum, romBiosPartNum);
        cprintf(run, "\n%s", call.errmsg1);
        cputs(run, "Use '-f' to force flashing.\n");
        logMessage(run, call.errmsg1);
        return 1;
    }
    if (mac == 0) {
        if (const char* refusal = RomFileCheckMessage(RomFileCheck(call.buf.data()))) {
            std::snprintf(call.errmsg1, sizeof call.errmsg1, "%s", refusal);
            call.closeAdapter();
            return call.logged("%s\n");
        }
    }

    // The part.
    const unsigned romid = romStrapCode(call.session.reg());
    read_hwchipid(run, bn, dn);
    dprintf(run, "%X, (major: %X, minor: %X), prvid = %02X\n", s.chip_type, s.chip_version, s.chip_minor,
            s.chip_privateid & 0xFFu);
    const bool invertedBoard = s.chip_type == kInvertedBoardChip && s.chip_privateid == 0 && strapIsParallelEntry(romid);
    if (invertedBoard && mac != kModeInverted) {
        cputs(run, "R200 Parallel ROM: TVO/DVO inverted.\n");
        cputs(run, "Use '-pi' option to write inverted BIOS image.\n");
        call.closeAdapter();
        return 1;
    }
    call.session.enableWrites();
    const WORD id = RomIdentify(run, rom, mac == kModeInverted);
    const DWORD partSize = RomSize(run, id);
    DWORD romsize = partSize;

    const bool hdcp = isHdcpChip(s.chip_type);
    if (mac == 1) {
        if (hdcp && strapIsParallelEntry(romid)) {
            if (len > k64K && !run.app.force) {
                cputs(run, "File too large, can't write to HDCP area!\n");
                return 1;
            }
            // The image is taken as exactly the part less its HDCP kilobyte.
            if (len < kBelowHdcp) std::fill(call.buf.begin() + len, call.buf.begin() + kBelowHdcp, 0xFF);
            len = kBelowHdcp;
            romsize = kBelowHdcp;
        } else {
            if (romsize > k128K) romsize = k128K;
            // Never past the part's end: a larger image is refused below, before any erase.
            if (len > k64K && partSize >= k128K) romsize = k128K;
        }
    } else {
        if (hdcp) {
            if (len > kBelowHdcp && !run.app.force) {
                cputs(run, "File too large, can't write to HDCP area!\n");
                return 1;
            }
            romsize = kBelowHdcp;
        } else if (romsize > k64K) {
            romsize = k64K;
        }
    }

    bool programmed = false;
    DWORD nw = 0;
    DWORD lock = 0;
    DWORD cmp = 0;
    DWORD retcode = 0;
    // From here on the part's entry gives offsets into the window and the buffers: one that
    // reaches past them is refused before the part is written.
    std::string refusal;
    if (partSize != 0 && len <= romsize) refusal = romEntryRefusal(run, id, romsize);
    if (partSize != 0 && len <= romsize && refusal.empty()) {
        stopIfInterruptedBeforeWriting(run);
        std::fill(call.buf.begin() + len, call.buf.begin() + romsize, 0xFF);
        // Past romsize the buffer holds what the part holds now, so whatever is written or
        // erased there gets its old bytes back (the HDCP kilobyte among them).
        for (DWORD i = romsize; i < partSize; ++i) call.buf[i] = rom[i];
        if (RomCompare(rom, call.buf.data(), romsize) == romsize) {
            programmed = true;
        } else {
            const DWORD segsize = RomSegSize(run, id);
            nw = RomProgram(run, rom, call.buf.data(), romsize, id, mac, 0);
            if (nw < kProgramErrorLimit && segsize == 0 && romsize < partSize) {
                // The chip erase took the whole part: put back what lies past romsize.
                const DWORD tail = ByteProgramRange(run, rom, call.buf.data(), romsize, partSize);
                if (tail >= kProgramErrorLimit) nw = tail;
            }
            dprintf(run, "nw:%x len:%x size:%x\n", nw, len, romsize);
            if (nw < kProgramErrorLimit) {
                delay(run, kAfterProgramMs);
                lock = RomChecklock(run, rom, len, segsize, mac == kModeInverted);
                delay(run, kAfterProgramMs);
                RomWriteDisable(run, call.session.reg(), info);
                cmp = RomCompare(rom, call.buf.data(), romsize);
                if (mac == 0) {
                    const DWORD imageLength = static_cast<DWORD>(rom[kRomLengthByte]) * kRomLengthUnit;
                    for (DWORD i = 0; i < imageLength; ++i) call.rombuf[i] = rom[i];
                    retcode = RomFileCheck(call.rombuf.data());
                }
            }
        }
    }
    call.closeAdapter();

    if (partSize == 0) {
        cputs(run, "Flash type unknown.1\n");
        return 1;
    }
    cprintf(run, "Flash type = %04X, %s\n", id, RomType(run, id));
    if (len > romsize) {
        cputs(run, "File too large.\n");
        return 1;
    }
    if (!refusal.empty()) {
        ceprintf(run, "%s", refusal.c_str());
        return 1;
    }
    if (programmed) {
        cputs(run, "Rom already programmed.\n");
        return 0;
    }
    if (nw >= kProgramErrorLimit) {
        cprintf(run, "Write Error %02X: %d of %d bytes written\n", nw >> 24, static_cast<int>(nw & kProgramCountMask),
                static_cast<int>(romsize));
        return 1;
    }
    cprintf(run, hdcp ? "%d of %d bytes written (top 1k HDCP ROM area skipped)\n" : "%d of %d bytes written\n",
            static_cast<int>(nw), static_cast<int>(romsize));
    if (lock == 0) {
        cputs(run, "Flash ROM is unlocked.\n");
        return 1;
    }
    cputs(run, "Flash ROM is locked.\n");
    if (mac == 0 && !run.app.force) {
        if (retcode != 0) {
            cputs(run, "Flash ROM checksum error.\n");
            return 1;
        }
        cputs(run, "Flash ROM checksum OK.\n");
    }
    if (cmp != romsize) {
        cprintf(run, "Verify Error: %d of %d bytes verified\n", static_cast<int>(cmp), static_cast<int>(romsize));
        return 1;
    }
    cprintf(run, "%d of %d bytes verified.\n", static_cast<int>(cmp), static_cast<int>(romsize));
    stopIfInterruptedAfterWriting(run);
    return 0;
}

}  // namespace vorlex
