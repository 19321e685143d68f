// "-s": the adapter's ROM saved to a file.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include "app/file_problem.h"
#include "app/save_file.h"
#include "app/run.h"
#include "ati/adapter.h"
#include "ati/ati_commands.h"
#include "ati/pci_regs.h"
#include "ati/rom_checksum.h"
#include "ati/setup_access.h"
#include "platform/console.h"

namespace vorlex {
namespace {

// Saves one adapter's ROM to a file, in an order that keeps failures simple. The arguments, the
// target name and the buffer are settled before the card is opened; the ROM is then copied through
// its window into memory and the card closed, and only after that is the output file created. A
// failure in the file steps therefore has no adapter left to close, and the file is committed only
// once every byte was written.
constexpr DWORD kSaveBufferSize = 0x20000;
constexpr DWORD kMaxKilobytes = 128;
constexpr DWORD kKilobyte = 1024;
constexpr DWORD kHdcpLimit64K = 0xFC00;   // a 64 KiB part less its HDCP kilobyte
constexpr DWORD kHdcpLimit128K = 0x1FC00; // a 128 KiB part less its HDCP kilobyte
constexpr DWORD kSerial128K = 0x20000;
constexpr DWORD kSerial64K = 0x10000;

int usage(Run& run) {
    cputs(run, "Format : vorlex -s <filename> [kbytes]\n");
    return 1;
}

// Who may read a save of len bytes. The caps on the HDCP chips keep their top kilobyte out,
// except where the strap names no part of a known size ("No ROM"): there the save reaches it
// once it runs past 0xFC00, where the program takes it to begin on a part of unknown size.
// A save of a serial part's whole size holds the whole part, as a backup does.
FileReaders saveReaders(bool hdcp, DWORD serialPartSize, DWORD len) {
    const DWORD hdcpStart = serialPartSize != 0 ? serialPartSize - kKilobyte : kHdcpLimit64K;
    const bool holdsHdcp = hdcp && len > hdcpStart;
    const bool holdsWholePart = serialPartSize != 0 && len >= serialPartSize;
    return holdsHdcp || holdsWholePart ? FileReaders::OwnerOnly : FileReaders::Everyone;
}

}  // namespace

int ComLnSave(Run& run, const char* num, const char* fn, const char* kb) {
    AtiState& s = run.ati;
    if (fn == nullptr || num == nullptr || !std::isdigit(static_cast<unsigned char>(num[0]))) return usage(run);
    // A device, FIFO, directory or symbolic link at the name is refused before the card is read.
    if (const WriteProblem held = saveTargetRefusal(fn); held.any()) {
        cprintf(run, "\"%s\" File open error.\n", fn);
        reportWriteProblem(run, fn, held);
        return 1;
    }
    std::vector<BYTE> buffer;
    try {
        buffer.assign(kSaveBufferSize, 0);
    } catch (const std::bad_alloc&) {
        cputs(run, "Memory allocation error\n");
        return 1;
    }
    FindAdapter(run);
    const int n = leadingNumber(num);
    if (n < 0 || n >= s.na) {
        cprintf(run, "Adapter %d not found.\n", n);
        return 1;
    }
    ASICINFO* info = adapterDefinition(run, n);
    if (info == nullptr) return 1;
    const BYTE bn = s.bus[n];
    const BYTE dn = s.dev[n];
    RegView reg;
    ByteView rom;
    if (const char* error = SetupAccess(run, bn, dn, info, &reg, &rom, kAccessRead)) {
        cprintf(run, "%s.\n", error);
        return 1;
    }

    DWORD len = 0;
    if (kb == nullptr) {
        len = static_cast<DWORD>(rom[kRomLengthByte]) * kRomLengthUnit;
    } else {
        DWORD kilobytes = static_cast<DWORD>(signedNumber(kb));
        if (kilobytes > kMaxKilobytes) kilobytes = kMaxKilobytes;
        len = kilobytes * kKilobyte;
    }

    const unsigned romid = romStrapCode(reg);
    read_hwchipid(run, bn, dn);
    dprintf(run, "%X, (major: %X, minor: %X), prvid = %02X\n", s.chip_type, s.chip_version, s.chip_minor,
            s.chip_privateid & 0xFFu);
    const DWORD serialPartSize = strapIsParallelEntry(romid) ? 0 : Get_RomSFSize(static_cast<WORD>(romid));
    if (isHdcpChip(s.chip_type)) {
        // The top kilobyte of these chips' ROM holds HDCP data: the save stops below it,
        // except on a strap that names no part (see saveReaders).
        if (strapIsParallelEntry(romid)) {
            if (len > kHdcpLimit64K) len = kHdcpLimit64K;
        } else {
            if (serialPartSize == kSerial128K && len > kHdcpLimit128K) len = kHdcpLimit128K;
            else if (serialPartSize == kSerial64K && len > kHdcpLimit64K) len = kHdcpLimit64K;
        }
    }

    for (DWORD i = 0; i < len; ++i) buffer[i] = rom[i];
    const auto sum = static_cast<WORD>(fillUnusedSum(rom, len));
    cprintf(run, "File '%s':\n", fn);
    cprintf(run, "     Size = %d Bytes      Checksum = 0x%04X\n", static_cast<int>(len), sum);
    SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose);

    SaveFile file;
    if (!file.open(fn)) {
        cprintf(run, "\"%s\" File open error.\n", fn);
        file.explainOpenFailure(run);
        return 1;
    }
    file.setReaders(saveReaders(isHdcpChip(s.chip_type), serialPartSize, len));
    const std::size_t written = len ? std::fwrite(buffer.data(), 1, len, file.stream()) : 0;
    const int writeError = errno;
    if (written < len) {
        cputs(run, "File write error.\n");
        explainWriteFailure(run, fn, writeError);
        file.discard(run);
        return 1;
    }
    if (!file.commit()) {
        cputs(run, "File write error.\n");
        file.explainCommitFailure(run);
        file.discard(run);
        return 1;
    }
    return 0;
}

}  // namespace vorlex
