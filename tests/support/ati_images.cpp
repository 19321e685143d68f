/*
 * Assembles BIOS images as plain byte vectors. buildRom fills the whole image first and then
 * places its parts in a fixed order, so a later part overwrites an earlier one where they overlap.
 * The checksum is fixed last because it depends on the other bytes. buildContainer joins finished
 * images behind a table of offsets. The put helpers write through at(), so a part that does not
 * fit throws instead of growing the image.
 */
#include "ati_images.h"

#include <cstring>
#include <stdexcept>

namespace vorlex::test {
namespace {

constexpr std::uint32_t kUnit = 512;
constexpr std::uint32_t kSignOn = 0x80;
constexpr std::uint32_t kPciPointer = 0x18;
constexpr std::uint32_t kRomHeaderPointer = 0x48;
constexpr std::uint32_t kRomHeaderTextPointer = 0x12;
// Four bytes of magic plus eight 4-byte slot offsets.
constexpr std::uint32_t kContainerHeader = 36;
constexpr std::size_t kSlots = 8;

// Low byte first: 0x5157 is stored as 57 51. Bits above the low 16 are dropped.
void put16(Bytes& b, std::uint32_t at, std::uint32_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, std::uint32_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

void putText(Bytes& b, std::uint32_t at, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) b.at(at + i) = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

void fixRomChecksum(Bytes& rom, std::uint32_t at) {
    const std::uint32_t length = rom.at(2) * kUnit;
    // Cleared first so that the old value does not count in the sum. If the rest sums to 0x1234,
    // the byte becomes 0x100 - 0x34 = 0xCC; for a low byte of 0 the cast turns 0x100 into 0.
    rom.at(at) = 0;
    unsigned sum = 0;
    for (std::uint32_t i = 0; i < length && i < rom.size(); ++i) sum += rom[i];
    rom.at(at) = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

Bytes buildRom(const RomSpec& spec) {
    const std::uint32_t size = spec.size ? spec.size : spec.lengthUnits * kUnit;
    Bytes rom(size, spec.fill);
    rom.at(0) = 0x55;
    rom.at(1) = 0xAA;
    rom.at(2) = spec.lengthUnits;
    if (spec.pciData) {
        put16(rom, kPciPointer, spec.pciDataOffset);
        putText(rom, spec.pciDataOffset, "PCIR");
        put16(rom, spec.pciDataOffset + 4, spec.vendor);
        put16(rom, spec.pciDataOffset + 6, spec.device);
        put16(rom, spec.pciDataOffset + 0x0A, 0x18);  // structure length
        rom.at(spec.pciDataOffset + 0x0D) = 0x00;     // class code: VGA
        rom.at(spec.pciDataOffset + 0x0F) = 0x03;
        put16(rom, spec.pciDataOffset + 0x10, spec.lengthUnits);
        rom.at(spec.pciDataOffset + 0x15) = 0x80;     // last image
    }
    putText(rom, kSignOn, spec.signOn);
    if (spec.maker) {
        const MakerBlockSpec& m = *spec.maker;
        putText(rom, m.offset, "$KQ");
        rom.at(m.offset + 3) = m.level;
        // Cut to eight characters, so the name ends at offset 11, just before the version letter.
        putText(rom, m.offset + 4, m.name.substr(0, 8));
        putText(rom, m.offset + 32, m.name2.substr(0, 8));
        rom.at(m.offset + 12) = static_cast<std::uint8_t>(m.versionLetter);
        rom.at(m.offset + 13) = m.versionNumber;
        rom.at(m.offset + 14) = m.cardNumber;
        rom.at(m.offset + 189) = static_cast<std::uint8_t>(m.versionThird);
    }
    if (!spec.partNumberText.empty()) {
        // The text is reached through two pointers. With the default offsets, 0x48 holds 0x200 and
        // 0x212 holds 0x240, where the text starts.
        put16(rom, kRomHeaderPointer, spec.romHeaderOffset);
        put16(rom, spec.romHeaderOffset + kRomHeaderTextPointer, spec.partTextOffset);
        putText(rom, spec.partTextOffset, spec.partNumberText);
        rom.at(spec.partTextOffset + spec.partNumberText.size()) = 0;
    }
    for (const auto& [at, text] : spec.texts) putText(rom, at, text);
    const std::uint32_t length = spec.lengthUnits * kUnit;
    // A length of zero or one past the image has no last byte to adjust, so such a ROM keeps its
    // sum.
    if (spec.fixChecksum && length > 0 && length <= size) fixRomChecksum(rom, length - 1);
    return rom;
}

Bytes buildContainer(const std::vector<std::optional<Bytes>>& slots) {
    if (slots.size() > kSlots) throw std::invalid_argument("a container has eight slots");
    Bytes file(kContainerHeader, 0);
    putText(file, 0, "$KQ0");
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) continue;
        // The size before the insert is where this image will start. Images of 65536 bytes in
        // slots 0 and 2 get offsets 36 and 65572, and slot 1 keeps offset 0.
        put32(file, static_cast<std::uint32_t>(4 + 4 * i), static_cast<std::uint32_t>(file.size()));
        file.insert(file.end(), slots[i]->begin(), slots[i]->end());
    }
    return file;
}

}  // namespace vorlex::test
