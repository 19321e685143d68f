#include "ati/image_checks.h"

#include <cstring>
#include <new>
#include <vector>

#include "app/run.h"
#include "ati/adapter.h"
#include "ati/pci_regs.h"
#include "ati/setup_access.h"
#include "platform/console.h"

namespace vorlex {
namespace {

constexpr DWORD kHeaderBytes = 36;
constexpr DWORD kPciSearchEnd = 1024;
constexpr DWORD kMarkerScanStart = 0x80;
constexpr DWORD kMarkerScanLast = 0x27F;
constexpr DWORD kBoardMarker = 0x56;
constexpr DWORD kAtiRomHeaderPointer = 0x48;
constexpr DWORD kAtiRomHeaderText = 0x12;

DWORD word16(const BYTE* b, DWORD at) { return static_cast<DWORD>(b[at] | b[at + 1] << 8); }

bool textAt(const BYTE* b, DWORD read, DWORD at, const char* text) {
    const DWORD n = static_cast<DWORD>(std::strlen(text));
    return at + n <= read && std::memcmp(b + at, text, n) == 0;
}

// The card number of the first "$KQ" block from 0x80 below end (and within read).
bool makerCardNumber(const BYTE* b, DWORD read, DWORD end, BYTE& number) {
    for (DWORD i = kMakerBlockSearchStart; i < end; ++i) {
        if (i + kMakerBlockCardNumber >= read) return false;
        if (b[i] == '$' && b[i + 1] == 'K' && b[i + 2] == 'Q') {
            number = b[i + kMakerBlockCardNumber];
            return true;
        }
    }
    return false;
}

// Reads up to kImageReadLimit bytes from the file's position into buf (zero-filled).
DWORD readImage(FILE* fp, std::vector<BYTE>& buf) {
    std::fill(buf.begin(), buf.end(), 0);
    return static_cast<DWORD>(std::fread(buf.data(), 1, buf.size(), fp));
}

[[noreturn]] void endProgram(FILE*& fp) {
    if (fp != nullptr) std::fclose(fp);
    fp = nullptr;
    exitProgram(1);
}

}  // namespace

BYTE GetCardNoForNoTable(const BYTE* buf, DWORD read) {
    DWORD pci = 0;
    for (; pci < kPciSearchEnd; ++pci)
        if (textAt(buf, read, pci, "PCI")) break;
    if (pci == kPciSearchEnd || pci + kPciDataDeviceId + 2 > read) return kNoCardNumber;
    const DWORD device = word16(buf, pci + kPciDataDeviceId);
    switch (device) {
    case 0x514C:
        return 1;
    case 0x5046:
        return 0;
    case 0x5157:
        for (DWORD at = kMarkerScanStart; at <= kMarkerScanLast; ++at) {
            if (textAt(buf, read, at, "tl832")) return 0;
            if (textAt(buf, read, at, "tl867")) return 1;
        }
        return kNoCardNumber;
    case 0x5159:
        for (DWORD at = kMarkerScanStart; at <= kMarkerScanLast; ++at) {
            if (textAt(buf, read, at, "4x16")) return buf[kBoardMarker] == '9' ? 1 : 2;
            if (textAt(buf, read, at, "8x16")) return 0;
        }
        return kNoCardNumber;
    default:
        return kNoCardNumber;
    }
}

int CheckCardNo(Run& run, const BYTE* buf, DWORD read, BYTE* CardNo) {
    AtiState& s = run.ati;
    FindAdapter(run);
    const int n = s.cardAdapter;
    BYTE cardNumber = kNoCardNumber;
    if (n >= s.na) {
        cputs(run, "ATI video adapter not found.\n");
        exitProgram(1);
    }
    const bool alreadyOpen = s.cflag != 0 && s.cbn == s.bus[n] && s.cdn == s.dev[n];
    ByteView rom = s.crom;
    if (!alreadyOpen) {
        ASICINFO* info = adapterDefinition(run, n);
        if (info == nullptr) exitProgram(1);
        SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose);
        RegView reg;
        if (const char* error = SetupAccess(run, s.bus[n], s.dev[n], info, &reg, &rom, kAccessRead)) {
            cprintf(run, "%s.\n", error);
            exitProgram(1);
        }
    }
    const DWORD j = static_cast<DWORD>(rom[kRomLengthByte]) * kRomLengthUnit;
    for (DWORD i = kMakerBlockSearchStart; i < j; ++i) {
        if (rom[i] == '$' && rom[i + 1] == 'K' && rom[i + 2] == 'Q') {
            cardNumber = rom[i + kMakerBlockCardNumber];
            break;
        }
    }
    // The check leaves the adapters as it found them.
    if (!alreadyOpen) SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose);

    BYTE imageNumber = kNoCardNumber;
    const DWORD imageEnd = static_cast<DWORD>(buf[kRomLengthByte]) * kRomLengthUnit;
    if (!makerCardNumber(buf, read, imageEnd, imageNumber)) imageNumber = GetCardNoForNoTable(buf, read);
    const BYTE result = (run.app.uncheck == 1 || cardNumber == kNoCardNumber) ? 0 : (cardNumber != imageNumber ? 1 : 0);
    *CardNo = result;
    return result;
}

void GetFileInfo(Run& run, DWORD* lPtr, int* iSize, BYTE* cCardNo, FILE*& fp) {
    AtiState& s = run.ati;
    std::vector<BYTE> buffer;
    try {
        buffer.assign(kImageReadLimit, 0);
    } catch (const std::bad_alloc&) {
        cputs(run, "Memory allocation error\n");
        endProgram(fp);
    }
    BYTE header[kHeaderBytes] = {};
    const std::size_t got = std::fread(header, 1, kHeaderBytes, fp);
    std::memcpy(s.FileHeader.ID, header, sizeof s.FileHeader.ID);
    for (int i = 0; i < kContainerSlots; ++i) {
        const DWORD at = 4 + 4 * static_cast<DWORD>(i);
        s.FileHeader.MemTypeOffset[i] = word16(header, at) | word16(header, at + 2) << 16;
    }
    if (got >= 2 && header[0] == kRomSignature0 && header[1] == kRomSignature1) {
        *lPtr = 0;
        std::fseek(fp, 0, SEEK_SET);
        const DWORD read = readImage(fp, buffer);
        *iSize = buffer[kRomLengthByte] * static_cast<int>(kRomLengthUnit);
        CheckCardNo(run, buffer.data(), read, cCardNo);
        return;
    }
    if (got < 4 || std::memcmp(header, "$KQ0", 4) != 0) {
        cputs(run, "The file is not for Morvane VGA BIOS !!!\n");
        endProgram(fp);
    }
    for (int slot = 0; slot < kContainerSlots; ++slot) {
        const DWORD offset = s.FileHeader.MemTypeOffset[slot];
        if (offset == 0) continue;
        *lPtr = offset;
        std::fseek(fp, static_cast<long>(offset), SEEK_SET);
        const DWORD read = readImage(fp, buffer);
        *iSize = buffer[kRomLengthByte] * static_cast<int>(kRomLengthUnit);
        CheckCardNo(run, buffer.data(), read, cCardNo);
        if (*cCardNo == 1) continue;
        for (DWORD i = kMakerBlockSearchStart; i + 2 < read; ++i) {
            if (buffer[i] == '$' && buffer[i + 1] == 'K' && buffer[i + 2] == 'Q') {
                s.iNewest = 1;
                cputs(run, "\nThe current BIOS version is the newest.\n");
                break;
            }
        }
        return;
    }
}

int PartNumSearch(Run& run, const BYTE* rombuf, DWORD len, char* BiosPartNum) {
    AtiState& s = run.ati;
    if (len < kAtiRomHeaderPointer + 2) return 1;
    s.ATiROMpointer = word16(rombuf, kAtiRomHeaderPointer);
    if (s.ATiROMpointer + kAtiRomHeaderText + 2 > len) return 1;
    const DWORD text = word16(rombuf, s.ATiROMpointer + kAtiRomHeaderText);
    // The string ends at its zero byte, or where the bytes read end.
    DWORD end = text;
    while (end < len && rombuf[end] != 0) ++end;
    for (DWORD at = text; at + 4 <= end; ++at) {
        if (std::memcmp(rombuf + at, "113-", 4) != 0) continue;
        for (DWORD k = 0; k < static_cast<DWORD>(kPartNumberLength); ++k)
            BiosPartNum[k] = at + k < end ? static_cast<char>(rombuf[at + k]) : '\0';
        BiosPartNum[kPartNumberLength] = '\0';
        return 0;
    }
    return 1;
}

}  // namespace vorlex
