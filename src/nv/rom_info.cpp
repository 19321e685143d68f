// Reports on the BIOS in the ROM: the NVIDIA BIOS version and CRC-32 after programming, the
// model name and version of -v, the checksum of -c.
#include <cstring>
#include <string>

#include "app/run.h"
#include "nv/crc32.h"
#include "nv/dspcfg.h"
#include "nv/pelquin.h"
#include "nv/rom_image.h"
#include "platform/console.h"

namespace vorlex {
namespace {

constexpr BYTE kBmpKey[] = {0xFF, 0x7F, 'N', 'V'};
constexpr BYTE kBitKey[] = {0xFF, 0xB8, 'B', 'I', 'T', 0x00};

bool keyAt(const std::vector<BYTE>& image, std::size_t pos, const BYTE* key, std::size_t keyLength) {
    return pos + keyLength <= image.size() && std::memcmp(image.data() + pos, key, keyLength) == 0;
}

// The BIOS version of the control block, or the reason it cannot be shown.
void printControlBlockVersion(Run& run, const std::vector<BYTE>& image, std::size_t bmp, bool bmpFound,
                              bool bitFound, bool bitHasData, std::size_t ptr) {
    if (bmpFound) {
        const std::size_t version = bmp + offsetof(TX_BMP1, CTL_Version);
        if (version >= image.size()) {
            cputs(run, "EEPROM BIOS version is unavailable: the Control Block runs past the ROM image\n");
            return;
        }
        if (image[version] == 0) {
            cputs(run, "EEPROM BIOS version is unavailable for Control Block version 0\n");
            return;
        }
        // Every later version carries the 14-byte block with the version at its end.
        const std::size_t v = bmp + offsetof(TX_BMP1, BIOS_Version);
        if (v + 4 > image.size()) {
            cputs(run, "EEPROM BIOS version is unavailable: the Control Block runs past the ROM image\n");
            return;
        }
        cputs(run, "EEPROM BIOS version is : ");
        cprintf(run, "%2X.", image[v + 3]);
        cprintf(run, "%02X.", image[v + 2]);
        cprintf(run, "%02X.", image[v + 1]);
        cprintf(run, "%02X\n", image[v]);
        return;
    }
    if (bitFound && !bitHasData) {
        cputs(run, "EEPROM BIOS version is unavailable: the Control Block has no BIOS data entry\n");
        return;
    }
    if (ptr + kBiosDataVersionBytes > image.size()) {
        cputs(run, "EEPROM BIOS version is unavailable: the BIOS data lies outside the ROM image\n");
        return;
    }
    cprintf(run, "EEPROM BIOS version is : %2X.", image[ptr + 3]);
    cprintf(run, "%02X.", image[ptr + 2]);
    cprintf(run, "%02X.", image[ptr + 1]);
    cprintf(run, "%02X.", image[ptr]);
    cprintf(run, "%02X\n", image[ptr + 4]);
}

// Reads of the text fields of -v: the bytes of the ROM image, as the length byte gives it;
// past its end a text reads as ended.
class RomText {
public:
    explicit RomText(Run& run) : prom_(prom_window(run)), end_(prom_[kRomLengthByte] * kRomLengthUnit) {}

    BYTE at(DWORD offset) const { return offset < end_ ? static_cast<BYTE>(prom_[offset]) : BYTE{0}; }
    BYTE raw(DWORD offset) const { return prom_[offset]; }
    // The first position in [first, last] where text stands whole within [first, last].
    bool find(const char* text, DWORD first, DWORD last, DWORD& hit) const {
        const auto length = static_cast<DWORD>(std::strlen(text));
        for (DWORD pos = first; pos + length - 1 <= last; ++pos) {
            DWORD i = 0;
            while (i < length && raw(pos + i) == static_cast<BYTE>(text[i])) ++i;
            if (i == length) {
                hit = pos;
                return true;
            }
        }
        return false;
    }
    // Up to count bytes from offset, ended by the first zero byte.
    std::string copy(DWORD offset, DWORD count) const {
        std::string s;
        for (DWORD i = 0; i < count; ++i) {
            const BYTE b = at(offset + i);
            if (b == 0) break;
            s.push_back(static_cast<char>(b));
        }
        return s;
    }

private:
    ByteView prom_;
    DWORD end_;
};

// The maker information block: signature "$KQ", level at 3, name parts at 4 and 32, the
// version letter and number at 12 and 13, a third version character at 189.
constexpr DWORD kMakerSearchFirst = 0x80;
constexpr DWORD kMakerSearchLast = 0xFFFE;
constexpr DWORD kMakerLevel = 3;
constexpr DWORD kMakerName1 = 4;
constexpr DWORD kMakerName2 = 32;
constexpr DWORD kMakerNamePart = 8;
constexpr DWORD kMakerVersionLetter = 12;
constexpr DWORD kMakerVersionNumber = 13;
constexpr DWORD kMakerVersionThird = 189;
constexpr BYTE kLevelWithSecondName = 0x11;   // above: the name has a second part
constexpr BYTE kLevelWithThirdVersion = 0x15;  // above: the version has a third character

void printModelAndVersion(Run& run, const RomText& rom) {
    DWORD block = 0;
    if (!rom.find("$KQ", kMakerSearchFirst, kMakerSearchLast, block)) {
        cputs(run, "\nVGA card Model name: UNKNOWN\n");
        cputs(run, "\nBIOS version: UNKNOWN\n");
        return;
    }
    const BYTE level = rom.raw(block + kMakerLevel);
    std::string name;
    for (DWORD i = 0; i < kMakerNamePart; ++i) name.push_back(static_cast<char>(rom.raw(block + kMakerName1 + i)));
    if (level > kLevelWithSecondName)
        for (DWORD i = 0; i < kMakerNamePart; ++i) name.push_back(static_cast<char>(rom.raw(block + kMakerName2 + i)));
    cprintf(run, "\nVGA card Model name: %s\n", name.c_str());  // up to its first zero byte
    const char letter = static_cast<char>(rom.raw(block + kMakerVersionLetter));
    const int number = rom.raw(block + kMakerVersionNumber);
    if (level > kLevelWithThirdVersion)
        cprintf(run, "\nBIOS version: %c%d%c\n", letter, number, static_cast<char>(rom.raw(block + kMakerVersionThird)));
    else
        cprintf(run, "\nBIOS version: %c%d\n", letter, number);
}

constexpr DWORD kVersionSearchFirst = 0x80;
constexpr DWORD kVersionSearchLast = 0x7EFF;
constexpr DWORD kVersionDigitAfterWord = 8;  // "Version", a blank, then the digit
constexpr char kLastOlderBiosDigit = '3';
constexpr DWORD kSignOnPointer = 0x90;         // 16-bit offset of the sign-on text
constexpr DWORD kSignOnPointerLimit = 0x200;   // above: the pointer is at 0x89 instead
constexpr DWORD kSignOnPointerHigh = 0x89;     // high byte first
constexpr DWORD kSignOnSkipBlank = 3;
constexpr DWORD kSignOnLength = 128;
constexpr DWORD kSecondTextSearchFirst = 0x51;
constexpr DWORD kSecondTextSearchLast = 0x150;
constexpr DWORD kSecondTextLength = 255;
constexpr DWORD kPcirSearchLast = 0x3FF;
constexpr DWORD kPcirStructureLength = 0x18;
constexpr DWORD kNewerSignOnLength = 30;
constexpr DWORD kSourceVersionLength = 13;

void printOlderSignOn(Run& run, const RomText& rom) {
    DWORD iPtr = static_cast<DWORD>(rom.raw(kSignOnPointer) | rom.raw(kSignOnPointer + 1) << 8);
    if (iPtr > kSignOnPointerLimit) iPtr = static_cast<DWORD>(rom.raw(kSignOnPointerHigh) * 256 + rom.raw(kSignOnPointerHigh + 1));
    const DWORD gPtr = iPtr;
    if (rom.at(iPtr) == ' ') iPtr += kSignOnSkipBlank;
    std::string buf = rom.copy(iPtr, kSignOnLength);
    cprintf(run, "\nSign On Message: %s", buf.c_str());
    for (DWORD z = gPtr + kSecondTextSearchFirst; z <= gPtr + kSecondTextSearchLast; ++z) {
        if (rom.at(z) == 0) {
            buf = rom.copy(z + 1, kSecondTextLength);
            break;
        }
    }
    cprintf(run, "\n                 %s\n", buf.c_str());
}

void printNewerSignOn(Run& run, const RomText& rom) {
    DWORD pcir = 0;
    if (rom.find("PCIR", 0, kPcirSearchLast + 3, pcir)) {
        cprintf(run, "\nSign On Message: %s", rom.copy(pcir + kPcirStructureLength, kNewerSignOnLength).c_str());
    } else {
        cputs(run, "\nSign On Message: UNKNOWN");
    }
    DWORD version = 0;
    if (rom.find("Version", kVersionSearchFirst, kVersionSearchLast, version))
        cprintf(run, "\n\nNvidia source BIOS version %s\n",
                rom.copy(version + kVersionDigitAfterWord, kSourceVersionLength).c_str());
}

}  // namespace

TX_NVBOOL display_rom_rev_and_crc(Run& run, TX_EEPROM_ID flash_type, int nvchip_type) {
    std::vector<BYTE> buffer;
    if (read_rom_image(run, flash_type, nvchip_type, buffer, false) != NVBOOL_True) return NVBOOL_False;

    std::size_t bmp = 0;
    bool bmpFound = false;
    for (std::size_t i = 0; i < buffer.size() && !bmpFound; ++i) {
        if (keyAt(buffer, i, kBmpKey, sizeof kBmpKey)) {
            bmp = i;
            bmpFound = true;
        }
    }
    bool bitFound = false;
    bool bitHasData = false;
    std::size_t ptr = 0;
    if (!bmpFound) {
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            if (!keyAt(buffer, i, kBitKey, sizeof kBitKey)) continue;
            bitFound = true;
            // Walk the entries to the BIOS data entry; a later signature replaces the pointer.
            std::size_t entry = i;
            while (entry + kBitEntrySize < buffer.size() && buffer[entry + kBitEntrySize] != kBitBiosDataEntry)
                entry += kBitEntrySize;
            const std::size_t pointer = entry + kBitEntrySize + kBitEntryDataPointer;
            if (entry + kBitEntrySize < buffer.size() && pointer + 1 < buffer.size()) {
                ptr = static_cast<std::size_t>(buffer[pointer] | buffer[pointer + 1] << 8);
                bitHasData = true;
                i = entry;
            }
        }
    }
    if (!bmpFound && !bitFound) {
        cputs(run, "Error: Did not find EEPROM BIOS Control Block start signature.\n");
        disable_prom(run, nvchip_type);
        return NVBOOL_False;
    }
    printControlBlockVersion(run, buffer, bmp, bmpFound, bitFound, bitHasData, ptr);

    const DWORD crc32 = BufCrc32(buffer.data(), static_cast<DWORD>(buffer.size()));
    cprintf(run, "EEPROM BIOS ~CRC32  is : %08Xh\n", ~crc32);
    return disable_prom(run, nvchip_type);
}

TX_NVBOOL GetTLInfo(Run& run, int nvchip_type) {
    if (enable_prom(run, nvchip_type) != NVBOOL_True) return NVBOOL_False;
    const RomText rom(run);
    printModelAndVersion(run, rom);

    // The character after "Version " tells the older sign-on layout from the newer one; a
    // BIOS without the word is taken for an older one.
    char cVersion = '0';
    DWORD version = 0;
    if (rom.find("Version", kVersionSearchFirst, kVersionSearchLast, version))
        cVersion = static_cast<char>(rom.raw(version + kVersionDigitAfterWord));
    if (cVersion <= kLastOlderBiosDigit) printOlderSignOn(run, rom);
    else printNewerSignOn(run, rom);
    return disable_prom(run, nvchip_type);
}

TX_NVBOOL GetTLChecksum(Run& run, int nvchip_type) {
    constexpr DWORD kChecksumSpan = 0x10000;  // a 64 KiB part, unused bytes counted as 0xFF
    constexpr DWORD kUnusedByte = 0xFF;
    if (enable_prom(run, nvchip_type) != NVBOOL_True) return NVBOOL_False;
    const ByteView prom = prom_window(run);
    const DWORD len = prom[kRomLengthByte] * kRomLengthUnit;
    DWORD iSum = 0;
    for (DWORD i = 0; i < len; ++i) iSum += prom[i];
    if (len < kChecksumSpan) iSum += (kChecksumSpan - len) * kUnusedByte;
    cprintf(run, "\nROM Check Sum (fill unused with ffh) = %04X\n", iSum & 0xFFFF);
    return disable_prom(run, nvchip_type);
}

}  // namespace vorlex
