// What the NVIDIA path's reports make of the ROM's bytes: the image length from the header,
// the copy of the image, the -v model, version and sign-on texts and the -c checksum. Bytes
// is anything indexable that gives bytes: the PROM window (ByteView, each byte read one bus
// access, in exactly the order written here) or an image in memory. The commands switch the
// PROM pins around these; nothing here touches a register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "app/flashrom.h"
#include "nv/dspcfg.h"
#include "nv/eeprom.h"
#include "oprom/checksum.h"
#include "oprom/image_view.h"
#include "oprom/maker_block.h"
#include "oprom/nv_bios.h"
#include "oprom/visible_text.h"
#include "platform/console.h"
#include "platform/host.h"

namespace vorlex {

// The length of the ROM image from its header: the length byte, extended by a display
// configuration block that starts past it. NVBOOL_False, after saying so, for a zero
// length byte (*rom_sizep is then 0).
template <class Bytes>
TX_NVBOOL romSizeFromHeader(Host& host, const Bytes& prom, DWORD* rom_sizep) {
    *rom_sizep = 0;
    const BYTE num_of_512byte_blocks = prom[kRomLengthByte];
    if (num_of_512byte_blocks == 0) {
        cputs(host, "Error: found zero ROM size.\n");
        return NVBOOL_False;
    }
    DWORD bytes_in_rom = num_of_512byte_blocks * kRomLengthUnit;
    const BYTE Disp_Info = prom[kRomDisplayInfo];
    if (Disp_Info & kDisplayInfoHasConfigBlock) {
        const WORD Config_Block_Offset =
            static_cast<WORD>(prom[kRomConfigBlockOffset] | prom[kRomConfigBlockOffset + 1] << 8);
        // A block that starts inside the image is already counted.
        if (Config_Block_Offset > bytes_in_rom) {
            const BYTE num_of_Config_Blocks = prom[Config_Block_Offset + offsetof(DSP_CFG, cfg_blocks)];
            bytes_in_rom = Config_Block_Offset + num_of_Config_Blocks * kConfigBlockUnit;
        }
    }
    *rom_sizep = bytes_in_rom;
    return NVBOOL_True;
}

// inbuf[0 .. byte_count - 1] = prom[start_offset ..], one byte after the other.
template <class Bytes>
void copyRomBytes(const Bytes& prom, BYTE* inbuf, DWORD start_offset, int byte_count) {
    if constexpr (std::is_same_v<Bytes, oprom::ImageView>) {
        // In memory the same copy at once: the bytes inside the view, zeros past it.
        const auto count = static_cast<std::size_t>(byte_count > 0 ? byte_count : 0);
        const oprom::ImageView inside = prom.from(start_offset, count);
        if (inside.size() != 0) std::memcpy(inbuf, inside.data(), inside.size());
        if (count > inside.size()) std::memset(inbuf + inside.size(), 0, count - inside.size());
    } else {
        for (int i = 0; i < byte_count; ++i) inbuf[i] = prom[start_offset + static_cast<DWORD>(i)];
    }
}

namespace rom_text {

// Reads of the text fields of -v: the bytes of the ROM image, as the length byte gives it;
// past its end a text reads as ended.
template <class Bytes>
class RomText {
public:
    explicit RomText(const Bytes& prom) : prom_(prom), end_(prom_[kRomLengthByte] * kRomLengthUnit) {}

    BYTE at(DWORD offset) const { return offset < end_ ? static_cast<BYTE>(prom_[offset]) : BYTE{0}; }
    BYTE raw(DWORD offset) const { return prom_[offset]; }
    const Bytes& window() const { return prom_; }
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
    Bytes prom_;
    DWORD end_;
};

inline constexpr DWORD kMakerSearchLast = 0xFFFE;

template <class Bytes>
void printModelAndVersion(Host& host, const RomText<Bytes>& rom) {
    DWORD block = 0;
    if (!rom.find(oprom::kMakerSignature, oprom::kMakerBlockSearchStart, kMakerSearchLast, block)) {
        cputs(host, "\nVGA card Model name: UNKNOWN\n");
        cputs(host, "\nBIOS version: UNKNOWN\n");
        return;
    }
    const oprom::MakerInfo maker = oprom::readMakerBlock(rom.window(), block);
    // The name up to its first zero byte.
    cprintf(host, "\nVGA card Model name: %s\n", oprom::visibleText(maker.modelName).c_str());
    cprintf(host, "\nBIOS version: %s\n", oprom::visibleText(oprom::makerVersionText(maker)).c_str());
}

inline constexpr DWORD kVersionDigitAfterWord = 8;  // "Version", a blank, then the digit
inline constexpr char kLastOlderBiosDigit = '3';
inline constexpr DWORD kSignOnPointer = 0x90;         // 16-bit offset of the sign-on text
inline constexpr DWORD kSignOnPointerLimit = 0x200;   // above: the pointer is at 0x89 instead
inline constexpr DWORD kSignOnPointerHigh = 0x89;     // high byte first
inline constexpr DWORD kSignOnSkipBlank = 3;
inline constexpr DWORD kSignOnLength = 128;
inline constexpr DWORD kSecondTextSearchFirst = 0x51;
inline constexpr DWORD kSecondTextSearchLast = 0x150;
inline constexpr DWORD kSecondTextLength = 255;
inline constexpr DWORD kPcirSearchLast = 0x3FF;
inline constexpr DWORD kPcirStructureLength = 0x18;
inline constexpr DWORD kNewerSignOnLength = 30;

template <class Bytes>
void printOlderSignOn(Host& host, const RomText<Bytes>& rom) {
    DWORD iPtr = static_cast<DWORD>(rom.raw(kSignOnPointer) | rom.raw(kSignOnPointer + 1) << 8);
    if (iPtr > kSignOnPointerLimit) iPtr = static_cast<DWORD>(rom.raw(kSignOnPointerHigh) * 256 + rom.raw(kSignOnPointerHigh + 1));
    const DWORD gPtr = iPtr;
    if (rom.at(iPtr) == ' ') iPtr += kSignOnSkipBlank;
    std::string buf = rom.copy(iPtr, kSignOnLength);
    cprintf(host, "\nSign On Message: %s", oprom::visibleText(buf).c_str());
    for (DWORD z = gPtr + kSecondTextSearchFirst; z <= gPtr + kSecondTextSearchLast; ++z) {
        if (rom.at(z) == 0) {
            buf = rom.copy(z + 1, kSecondTextLength);
            break;
        }
    }
    cprintf(host, "\n                 %s\n", oprom::visibleText(buf).c_str());
}

template <class Bytes>
void printNewerSignOn(Host& host, const RomText<Bytes>& rom) {
    DWORD pcir = 0;
    if (rom.find("PCIR", 0, kPcirSearchLast + 3, pcir)) {
        cprintf(host, "\nSign On Message: %s",
                oprom::visibleText(rom.copy(pcir + kPcirStructureLength, kNewerSignOnLength)).c_str());
    } else {
        cputs(host, "\nSign On Message: UNKNOWN");
    }
    // The text is the one the search found in its own range, read as it stands there: the
    // image length does not cut it.
    if (const auto version = oprom::findSourceVersion(rom.window()))
        cprintf(host, "\n\nNvidia source BIOS version %s\n",
                oprom::visibleText(oprom::sourceVersionText(rom.window(), *version)).c_str());
}

}  // namespace rom_text

// -v: the model name and BIOS version from the maker information block, then the sign-on
// text of the older or the newer layout.
template <class Bytes>
void printModelVersionAndSignOn(Host& host, const Bytes& prom) {
    const rom_text::RomText<Bytes> rom(prom);
    rom_text::printModelAndVersion(host, rom);

    // The character after "Version " tells the older sign-on layout from the newer one; a
    // BIOS without the word is taken for an older one.
    char cVersion = '0';
    if (const auto version = oprom::findSourceVersion(rom.window()))
        cVersion = static_cast<char>(rom.raw(*version + rom_text::kVersionDigitAfterWord));
    if (cVersion <= rom_text::kLastOlderBiosDigit) rom_text::printOlderSignOn(host, rom);
    else rom_text::printNewerSignOn(host, rom);
}

// -c: the 16-bit sum of the image, the length byte's worth, with the rest of 64 KiB
// counted as 0xFF.
template <class Bytes>
void printFillUnusedChecksum(Host& host, const Bytes& prom) {
    const DWORD len = prom[kRomLengthByte] * kRomLengthUnit;
    const DWORD iSum = oprom::fillUnusedSum(prom, len);
    cprintf(host, "\nROM Check Sum (fill unused with ffh) = %04X\n", iSum & 0xFFFF);
}

// The version line of the control block found in the image read from the ROM, then, when
// there is one, its CRC-32 line. False when the image holds no control block.
bool printControlBlockAndCrc(Host& host, const std::vector<BYTE>& image);

// The same reading of an image in memory is made once, with the program's own code (where
// the fuzz build measures its coverage).
extern template TX_NVBOOL romSizeFromHeader(Host&, const oprom::ImageView&, DWORD*);
extern template void copyRomBytes(const oprom::ImageView&, BYTE*, DWORD, int);
extern template void printModelVersionAndSignOn(Host&, const oprom::ImageView&);
extern template void printFillUnusedChecksum(Host&, const oprom::ImageView&);

}  // namespace vorlex
