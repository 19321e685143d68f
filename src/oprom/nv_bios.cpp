#include "oprom/nv_bios.h"

#include <cstdio>
#include <cstring>

#include "oprom/rom_header.h"
#include "oprom/untraced.h"

namespace vorlex::oprom {
namespace {

constexpr std::uint8_t kBmpKey[] = {0xFF, 0x7F, 'N', 'V'};
constexpr std::uint8_t kBitKey[] = {0xFF, 0xB8, 'B', 'I', 'T', 0x00};
constexpr const char* kVersionLead = "EEPROM BIOS version is : ";

// The first position from from on at which the whole key stands in the image, or the
// image's size. Most of a ROM is erased 0xFF bytes, where both keys begin, so the search
// looks for the key's second byte (0x7F, 0xB8: rare in a ROM) with the library's byte
// search, and compares the whole key only where that byte stands.
std::size_t nextKey(const ImageView& image, std::size_t from, const std::uint8_t* key, std::size_t keyLength) {
    const std::uint8_t* data = image.data();
    const std::size_t size = image.size();
    for (std::size_t second = from + 1; second < size;) {
        const void* hit = std::memchr(data + second, key[1], size - second);
        if (hit == nullptr) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data) - 1;
        if (image.has(at, keyLength) && std::memcmp(data + at, key, keyLength) == 0) return at;
        second = at + 2;
    }
    return size;
}

// From a BIT entry, the last entry before the BIOS data entry: the walk goes on in steps of
// an entry while a next entry's first byte lies inside the image and is not the BIOS data
// entry's. On a ROM with no such entry it runs to the end.
VORLEX_UNTRACED std::size_t entryBeforeBiosData(const ImageView& image, std::size_t entry) {
    const std::uint8_t* data = image.data();
    const std::size_t size = image.size();
    while (entry + kBitEntrySize < size && data[entry + kBitEntrySize] != kBitBiosDataEntry) entry += kBitEntrySize;
    return entry;
}

std::string hexParts(std::initializer_list<std::uint8_t> parts) {
    std::string text;
    char part[8];
    bool first = true;
    for (std::uint8_t p : parts) {
        std::snprintf(part, sizeof part, first ? "%2X" : ".%02X", p);
        text += part;
        first = false;
    }
    return text;
}

void setVersion(NvControlBlock& block, std::string version) {
    block.line = kVersionLead + version + "\n";
    block.version = std::move(version);
}

void bmpVersion(const ImageView& image, NvControlBlock& block) {
    const std::size_t control = block.signature + kBmpControlVersion;
    if (control >= image.size()) {
        block.line = "EEPROM BIOS version is unavailable: the Control Block runs past the ROM image\n";
        return;
    }
    if (image[control] == 0) {
        block.line = "EEPROM BIOS version is unavailable for Control Block version 0\n";
        return;
    }
    // Every later version carries the 14-byte block with the version at its end.
    const std::size_t v = block.signature + kBmpBiosVersion;
    if (!image.has(v, 4)) {
        block.line = "EEPROM BIOS version is unavailable: the Control Block runs past the ROM image\n";
        return;
    }
    setVersion(block, hexParts({image[v + 3], image[v + 2], image[v + 1], image[v]}));
}

void bitVersion(const ImageView& image, NvControlBlock& block) {
    if (!block.bitHasData) {
        block.line = "EEPROM BIOS version is unavailable: the Control Block has no BIOS data entry\n";
        return;
    }
    const std::size_t p = block.biosData;
    if (!image.has(p, kBiosDataVersionBytes)) {
        block.line = "EEPROM BIOS version is unavailable: the BIOS data lies outside the ROM image\n";
        return;
    }
    setVersion(block, hexParts({image[p + 3], image[p + 2], image[p + 1], image[p], image[p + 4]}));
}

}  // namespace

std::optional<std::uint32_t> nvImageLength(const ImageView& image) {
    const auto blocks = image.byte(kRomLengthByte);
    if (!blocks) return std::nullopt;
    std::uint32_t length = *blocks * kRomLengthUnit;
    const auto info = image.byte(kRomDisplayInfo);
    if (!info) return std::nullopt;
    if (*info & kDisplayInfoHasConfigBlock) {
        const auto blockOffset = image.word(kRomConfigBlockOffset);
        if (!blockOffset) return std::nullopt;
        // A block that starts inside the image is already counted.
        if (*blockOffset > length) {
            const auto count = image.byte(*blockOffset + kConfigBlockCount);
            if (!count) return std::nullopt;
            length = *blockOffset + *count * kConfigBlockUnit;
        }
    }
    return length;
}

std::optional<std::uint32_t> findSourceVersion(const ImageView& image) {
    constexpr std::uint32_t kWordLength = 7;
    return findWithin(image, "Version", kSourceVersionSearchFirst, kSourceVersionSearchLast + 2 - kWordLength);
}

NvControlBlock findControlBlock(const ImageView& image) {
    NvControlBlock block;
    if (const std::size_t bmp = nextKey(image, 0, kBmpKey, sizeof kBmpKey); bmp < image.size()) {
        block.kind = ControlBlockKind::Bmp;
        block.signature = bmp;
        bmpVersion(image, block);
        return block;
    }
    for (std::size_t i = nextKey(image, 0, kBitKey, sizeof kBitKey); i < image.size();
         i = nextKey(image, i + 1, kBitKey, sizeof kBitKey)) {
        if (block.kind == ControlBlockKind::None) block.signature = i;
        block.kind = ControlBlockKind::Bit;
        // Walk the entries to the BIOS data entry; a later signature replaces the pointer.
        const std::size_t entry = entryBeforeBiosData(image, i);
        const std::size_t pointer = entry + kBitEntrySize + kBitEntryDataPointer;
        if (entry + kBitEntrySize < image.size() && pointer + 1 < image.size()) {
            block.biosData = static_cast<std::size_t>(image[pointer] | image[pointer + 1] << 8);
            block.bitHasData = true;
            block.signature = i;
            i = entry;
        }
    }
    if (block.kind == ControlBlockKind::None) {
        block.line = kNoControlBlockLine;
        return block;
    }
    bitVersion(image, block);
    return block;
}

}  // namespace vorlex::oprom
