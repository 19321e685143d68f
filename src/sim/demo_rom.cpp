#include "sim/demo_rom.h"

#include <cstring>
#include <string_view>

namespace vorlex::sim {
namespace {

constexpr std::size_t kImageSize = 0x10000;
constexpr std::uint8_t kLengthBlocks = 0x80;  // 64 KiB in 512-byte blocks
constexpr std::size_t kPciDataOffset = 0x1C0;
constexpr std::size_t kSignOnOffset = 0x80;
constexpr std::size_t kMakerBlockOffset = 0x100;
constexpr std::size_t kRomHeaderOffset = 0x200;
constexpr std::size_t kPartTextOffset = 0x240;
constexpr std::uint8_t kMakerBlockLevel = 22;  // two-part model name, three-part version

void put(std::vector<std::uint8_t>& image, std::size_t at, std::string_view text) {
    std::memcpy(image.data() + at, text.data(), text.size());
}

void put16(std::vector<std::uint8_t>& image, std::size_t at, unsigned value) {
    image[at] = static_cast<std::uint8_t>(value);
    image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

std::vector<std::uint8_t> demoRomImage() {
    std::vector<std::uint8_t> image(kImageSize, 0x00);
    image[0] = 0x55;
    image[1] = 0xAA;
    image[2] = kLengthBlocks;
    // PCI data structure: "PCIR", vendor 0x1002, device 0x5157, length, VGA class, last image.
    put16(image, 0x18, kPciDataOffset);
    put(image, kPciDataOffset, "PCIR");
    put16(image, kPciDataOffset + 4, 0x1002);
    put16(image, kPciDataOffset + 6, 0x5157);
    put16(image, kPciDataOffset + 0x0A, 0x18);
    image[kPciDataOffset + 0x0F] = 0x03;
    put16(image, kPciDataOffset + 0x10, kLengthBlocks);
    image[kPciDataOffset + 0x15] = 0x80;
    put(image, kSignOnOffset, " MORVANE DEMO VGA BIOS");
    // Maker information block: model name in two parts, version letter, number, third character.
    put(image, kMakerBlockOffset, "$KQ");
    image[kMakerBlockOffset + 3] = kMakerBlockLevel;
    put(image, kMakerBlockOffset + 4, "MV-DEMO7");
    put(image, kMakerBlockOffset + 32, "-QW64");
    image[kMakerBlockOffset + 12] = 'B';
    image[kMakerBlockOffset + 13] = 3;
    image[kMakerBlockOffset + 14] = 0xFF;  // no card number: every image fits
    image[kMakerBlockOffset + 189] = 'a';
    // The ATI ROM header's text with the BIOS part number.
    put16(image, 0x48, kRomHeaderOffset);
    put16(image, kRomHeaderOffset + 0x12, kPartTextOffset);
    put(image, kPartTextOffset, "113-MV7QW-100 demo");
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < kImageSize; ++i) sum += image[i];
    image[kImageSize - 1] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    return image;
}

}  // namespace vorlex::sim
