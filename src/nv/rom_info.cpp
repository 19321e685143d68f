// Reports on the BIOS in the ROM: the NVIDIA BIOS version and CRC-32 after programming, the
// model name and version of -v, the checksum of -c.
#include <cstring>
#include <string>

#include "app/run.h"
#include "nv/crc32.h"
#include "nv/dspcfg.h"
#include "nv/pelquin.h"
#include "nv/rom_image.h"
#include "oprom/checksum.h"
#include "oprom/image_view.h"
#include "oprom/maker_block.h"
#include "oprom/nv_bios.h"
#include "platform/console.h"

namespace vorlex {
namespace {

// Reads of the text fields of -v: the bytes of the ROM image, as the length byte gives it;
// past its end a text reads as ended.
class RomText {
public:
    explicit RomText(Run& run) : prom_(prom_window(run)), end_(prom_[kRomLengthByte] * kRomLengthUnit) {}

    BYTE at(DWORD offset) const { return offset < end_ ? static_cast<BYTE>(prom_[offset]) : BYTE{0}; }
    BYTE raw(DWORD offset) const { return prom_[offset]; }
    const ByteView& window() const { return prom_; }
    // The first position in [first, last] where text stands whole within [first, last].
    bool find(const char* text, DWORD first, DWORD last, DWORD& hit) const {
        const auto length = static_cast<DWORD>(std::strlen(text));
        const auto found = oprom::findText(prom_, text, first, last + 2 - length);
        if (found) hit = *found;
        return found.has_value();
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

constexpr DWORD kMakerSearchLast = 0xFFFE;

void printModelAndVersion(Run& run, const RomText& rom) {
    DWORD block = 0;
    if (!rom.find(oprom::kMakerSignature, oprom::kMakerBlockSearchStart, kMakerSearchLast, block)) {
        cputs(run, "\nVGA card Model name: UNKNOWN\n");
        cputs(run, "\nBIOS version: UNKNOWN\n");
        return;
    }
    const oprom::MakerInfo maker = oprom::readMakerBlock(rom.window(), block);
    cprintf(run, "\nVGA card Model name: %s\n", maker.modelName);  // up to its first zero byte
    if (maker.hasThirdVersionChar)
        cprintf(run, "\nBIOS version: %c%d%c\n", maker.versionLetter, maker.versionNumber, maker.versionThird);
    else
        cprintf(run, "\nBIOS version: %c%d\n", maker.versionLetter, maker.versionNumber);
}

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
    // The text is the one the search found in its own range, read as it stands there: the
    // image length does not cut it.
    if (const auto version = oprom::findSourceVersion(rom.window()))
        cprintf(run, "\n\nNvidia source BIOS version %s\n", oprom::sourceVersionText(rom.window(), *version).c_str());
}

}  // namespace

TX_NVBOOL display_rom_rev_and_crc(Run& run, TX_EEPROM_ID flash_type, int nvchip_type) {
    std::vector<BYTE> buffer;
    if (read_rom_image(run, flash_type, nvchip_type, buffer, false) != NVBOOL_True) return NVBOOL_False;
    const oprom::ImageView image(buffer.data(), buffer.size());
    const oprom::NvControlBlock block = oprom::findControlBlock(image);
    cputs(run, block.line.c_str());
    if (block.kind == oprom::ControlBlockKind::None) {
        disable_prom(run, nvchip_type);
        return NVBOOL_False;
    }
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
    if (const auto version = oprom::findSourceVersion(rom.window()))
        cVersion = static_cast<char>(rom.raw(*version + kVersionDigitAfterWord));
    if (cVersion <= kLastOlderBiosDigit) printOlderSignOn(run, rom);
    else printNewerSignOn(run, rom);
    return disable_prom(run, nvchip_type);
}

TX_NVBOOL GetTLChecksum(Run& run, int nvchip_type) {
    if (enable_prom(run, nvchip_type) != NVBOOL_True) return NVBOOL_False;
    const ByteView prom = prom_window(run);
    const DWORD len = prom[kRomLengthByte] * kRomLengthUnit;
    const DWORD iSum = oprom::fillUnusedSum(prom, len);
    cprintf(run, "\nROM Check Sum (fill unused with ffh) = %04X\n", iSum & 0xFFFF);
    return disable_prom(run, nvchip_type);
}

}  // namespace vorlex
