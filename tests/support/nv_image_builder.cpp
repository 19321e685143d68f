/*
 * Places NVIDIA BIOS structures field by field and packs images into a container. The add
 * functions change the builder they are given, at an offset the caller picks, so several can be
 * applied to one image before it is built. makeContainer uses a builder of its own and returns the
 * finished bytes.
 */
#include "nv_image_builder.h"

#include <stdexcept>

namespace vorlex::test {
namespace {
constexpr std::size_t kContainerHeader = 36;
constexpr std::size_t kContainerAlign = 0x100;
constexpr int kContainerSlots = 8;
}  // namespace

void addMakerBlock(RomBuilder& rom, std::size_t offset, const MakerBlock& block) {
    // Checked before the first write, so a name that is too long leaves rom untouched.
    if (block.name.size() > 8 || block.name2.size() > 8) throw std::runtime_error("model name part longer than 8");
    rom.text(offset, "$KQ").byte(offset + 3, block.level);
    // Both names are padded with zeros to eight bytes, which also clears a longer name already
    // there.
    for (std::size_t i = 0; i < 8; ++i) {
        rom.byte(offset + 4 + i, i < block.name.size() ? static_cast<std::uint8_t>(block.name[i]) : 0);
        rom.byte(offset + 32 + i, i < block.name2.size() ? static_cast<std::uint8_t>(block.name2[i]) : 0);
    }
    rom.byte(offset + 12, static_cast<std::uint8_t>(block.letter)).byte(offset + 13, block.number);
    rom.byte(offset + 14, block.cardNumber);
    if (block.third != 0) rom.byte(offset + 189, static_cast<std::uint8_t>(block.third));
}

void addBmp(RomBuilder& rom, std::size_t offset, std::uint8_t version, std::uint32_t biosVersion) {
    rom.byte(offset, 0xFF).byte(offset + 1, 0x7F).text(offset + 2, "NV").byte(offset + 4, 0);
    rom.byte(offset + 5, version).dword(offset + 10, biosVersion);
}

void addBit(RomBuilder& rom, std::size_t offset, std::size_t fillerEntries, std::uint16_t dataOffset) {
    rom.byte(offset, 0xFF).byte(offset + 1, 0xB8).text(offset + 2, "BIT").byte(offset + 5, 0);
    // Entries are six bytes each and follow the six signature bytes: with offset 0x300 and two
    // fillers, the 'B' entry lands at 0x312.
    std::size_t entry = offset + 6;
    for (std::size_t i = 0; i < fillerEntries; ++i, entry += 6) {
        rom.byte(entry, 'C').byte(entry + 1, 1).word(entry + 2, 4).word(entry + 4, 0);
    }
    rom.byte(entry, 'B').byte(entry + 1, 1).word(entry + 2, 8).word(entry + 4, dataOffset);
}

Bytes makeContainer(const std::vector<std::pair<int, Bytes>>& slots) {
    RomBuilder file(kContainerHeader, 0x00);
    file.text(0, "$KQ0");
    std::size_t next = kContainerAlign;
    for (const auto& [slot, image] : slots) {
        if (slot < 0 || slot >= kContainerSlots) throw std::runtime_error("container slot out of range");
        file.dword(4 + 4 * static_cast<std::size_t>(slot), static_cast<std::uint32_t>(next));
        file.bytes(next, image);
        // Rounds up to the next boundary: an image of 0x180 bytes at 0x100 ends at 0x280, so the
        // next one goes to 0x300.
        next = (next + image.size() + kContainerAlign - 1) / kContainerAlign * kContainerAlign;
    }
    return file.build();
}

}  // namespace vorlex::test
