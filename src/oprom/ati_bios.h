// Texts of an ATI video BIOS image the program reads: the "113-" part number the ATI ROM
// header points to, and the card number of an image that carries no maker information block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "oprom/image_view.h"

namespace vorlex::oprom {

inline constexpr std::uint32_t kAtiRomHeaderPointer = 0x48;  // 16-bit offset of the ATI ROM header
inline constexpr std::uint32_t kAtiRomHeaderText = 0x12;     // in it: 16-bit offset of the part-number text
inline constexpr std::size_t kPartNumberLength = 13;

// Chip types whose ROM holds HDCP data in the top kilobyte of a 64 KiB part, which the
// program never writes.
inline constexpr std::uint16_t kChipHdcpA = 0x5157;
inline constexpr std::uint16_t kChipHdcpB = 0x4C57;
inline constexpr std::uint32_t kHdcpAreaStart = 0xFC00;
inline constexpr std::uint32_t kHdcpAreaEnd = 0x10000;
inline bool isHdcpChip(std::uint16_t chip) { return chip == kChipHdcpA || chip == kChipHdcpB; }

// The part number: the 13 characters from the first "113-" of the zero-terminated text the
// ATI ROM header names (fewer when the text ends sooner). Nothing past the view is read.
std::optional<std::string> atiPartNumber(const ImageView& image);

// The card number of an image without a maker information block, from its PCI device id
// (found by the first "PCI" in its first kilobyte) and board markers of its texts; 0xFF
// when no rule gives one.
std::uint8_t atiCardNumberWithoutBlock(const ImageView& image);

}  // namespace vorlex::oprom
