// NVIDIA video BIOS blocks: the image length with its display configuration block, the
// BIOS control blocks that carry the BIOS version (BMP: 0xFF 0x7F "NV"; BIT: 0xFF 0xB8
// "BIT" 0 and its entries), and the "Version" text of the BIOS sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "oprom/image_view.h"

namespace vorlex::oprom {

// Option ROM header fields of an NVIDIA image.
inline constexpr std::uint32_t kRomDisplayInfo = 0x34;  // bit 7: a display configuration block follows
inline constexpr std::uint8_t kDisplayInfoHasConfigBlock = 0x80;
inline constexpr std::uint32_t kRomConfigBlockOffset = 0x36;  // 16-bit offset of that block
inline constexpr std::uint32_t kConfigBlockCount = 1;         // in the block: how many 128-byte units
inline constexpr std::uint32_t kConfigBlockUnit = 128;

// The length the program reads of an NVIDIA ROM: the length byte times 512, extended to the
// end of a display configuration block that starts past it. Nothing when the view ends
// before a byte the rule reads; 0 for a zero length byte.
std::optional<std::uint32_t> nvImageLength(const ImageView& image);

// BMP control block fields (offsets from its signature).
inline constexpr std::uint32_t kBmpControlVersion = 5;
inline constexpr std::uint32_t kBmpBiosVersion = 10;  // 4 bytes, least significant first
inline constexpr std::uint32_t kBmpBytes = 14;
// BIT: 6-byte entries from the signature; the 'B' entry holds at its bytes 4 and 5 the
// offset of the BIOS data, whose bytes 0 to 3 are the version (least significant first) and
// byte 4 one more part.
inline constexpr std::uint32_t kBitEntrySize = 6;
inline constexpr std::uint8_t kBitBiosDataEntry = 'B';
inline constexpr std::uint32_t kBitEntryDataPointer = 4;
inline constexpr std::uint32_t kBiosDataVersionBytes = 5;

enum class ControlBlockKind { None, Bmp, Bit };

struct NvControlBlock {
    ControlBlockKind kind = ControlBlockKind::None;
    std::size_t signature = 0;       // offset of the BMP, or of the last BIT signature with data
    bool bitHasData = false;         // a BIT whose 'B' entry lies in the image
    std::size_t biosData = 0;        // BIT: the offset the 'B' entry names
    // The version as the program's version line shows it (" 4.34.20.35" for a BMP, five
    // parts for a BIT); nothing when the line says it is unavailable.
    std::optional<std::string> version;
    std::string line;                // the whole version line the program prints
};

// Searches the image as the version report does: the first BMP signature; only when there
// is none, every BIT signature (a later one with a BIOS data entry replaces the earlier).
NvControlBlock findControlBlock(const ImageView& image);

inline constexpr const char* kNoControlBlockLine =
    "Error: Did not find EEPROM BIOS Control Block start signature.\n";

// "Version" in [0x80, 0x7EFF], as -v looks for it.
inline constexpr std::uint32_t kSourceVersionSearchFirst = 0x80;
inline constexpr std::uint32_t kSourceVersionSearchLast = 0x7EFF;
inline constexpr std::uint32_t kSourceVersionText = 8;  // "Version", a blank, then the text
inline constexpr std::uint32_t kSourceVersionLength = 13;

// The offset of the word "Version" whose every byte stands inside the search range.
template <class Bytes>
std::optional<std::uint32_t> findSourceVersion(const Bytes& bytes) {
    constexpr std::uint32_t kWordLength = 7;
    return findText(bytes, "Version", kSourceVersionSearchFirst, kSourceVersionSearchLast + 2 - kWordLength);
}

// The same search in memory.
std::optional<std::uint32_t> findSourceVersion(const ImageView& image);

// The source BIOS version text: the kSourceVersionLength bytes from 8 past the word's 'V',
// up to the first zero byte, read as they stand (not cut where the image length ends).
template <class Bytes>
std::string sourceVersionText(const Bytes& bytes, std::uint32_t word) {
    std::string text;
    for (std::uint32_t i = 0; i < kSourceVersionLength; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[word + kSourceVersionText + i]);
        if (b == 0) break;
        text.push_back(static_cast<char>(b));
    }
    return text;
}

}  // namespace vorlex::oprom
