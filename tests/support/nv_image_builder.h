// Parts of NVIDIA video BIOS images and image files for the tests: the maker information
// block, the BIOS control blocks that carry the version, and the "$KQ0" container.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image_builder.h"

namespace vorlex::test {

struct MakerBlock {
    std::uint8_t level = 0x10;
    std::string name;           // up to 8 characters at +4
    std::string name2;          // up to 8 characters at +32 (read from level 0x12 on)
    char letter = 'A';          // +12
    std::uint8_t number = 0;    // +13
    std::uint8_t cardNumber = 0;  // +14
    char third = 0;             // +189 (read from level 0x16 on); 0: left as it is
};

// "$KQ" and its fields at offset.
void addMakerBlock(RomBuilder& rom, std::size_t offset, const MakerBlock& block);
// 0xFF 0x7F 'N' 'V' at offset, the control block version at +5 and the four BIOS version
// bytes (least significant first) at +10.
void addBmp(RomBuilder& rom, std::size_t offset, std::uint8_t version, std::uint32_t biosVersion);
// 0xFF 0xB8 "BIT" 0 at offset, fillerEntries entries that are not the BIOS data entry, then
// the 'B' entry pointing at dataOffset.
void addBit(RomBuilder& rom, std::size_t offset, std::size_t fillerEntries, std::uint16_t dataOffset);
// A container: "$KQ0", eight slot offsets, the images placed after the header, each at a
// 256-byte boundary. slots[i].first is the slot number.
Bytes makeContainer(const std::vector<std::pair<int, Bytes>>& slots);

}  // namespace vorlex::test
