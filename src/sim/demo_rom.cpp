#include "sim/demo_rom.h"

#include <cstring>
#include <string_view>

namespace vorlex::sim {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kCardRomSize = 0x10000;
constexpr std::uint8_t kCardRomBlocks = 0x80;    // 64 KiB
constexpr std::uint8_t kUpdateBlocks = 0x7E;     // 0xFC00 bytes: below the HDCP kilobyte
constexpr std::size_t kPciDataOffset = 0x1C0;
constexpr std::size_t kSignOnOffset = 0x80;
constexpr std::size_t kMakerBlockOffset = 0x100;
constexpr std::size_t kRomHeaderOffset = 0x200;
constexpr std::size_t kPartTextOffset = 0x240;
constexpr std::uint8_t kMakerBlockLevel = 22;  // two-part model name, three-part version
constexpr std::size_t kBodyOffset = 0x400;     // where the demo "code" starts

struct DemoSpec {
    std::size_t size;
    std::uint8_t blocks;
    std::uint8_t versionNumber;
    std::string_view partNumberText;
    std::uint8_t bodySeed;
};

void put(std::vector<std::uint8_t>& image, std::size_t at, std::string_view text) {
    std::memcpy(image.data() + at, text.data(), text.size());
}

void put16(std::vector<std::uint8_t>& image, std::size_t at, unsigned value) {
    image[at] = static_cast<std::uint8_t>(value);
    image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::vector<std::uint8_t> build(const DemoSpec& spec) {
    std::vector<std::uint8_t> image(spec.size, 0x00);
    image[0] = 0x55;
    image[1] = 0xAA;
    image[2] = spec.blocks;
    // PCI data structure: "PCIR", vendor 0x1002, device 0x5157, length, VGA class, last image.
    put16(image, 0x18, kPciDataOffset);
    put(image, kPciDataOffset, "PCIR");
    put16(image, kPciDataOffset + 4, 0x1002);
    put16(image, kPciDataOffset + 6, 0x5157);
    put16(image, kPciDataOffset + 0x0A, 0x18);
    image[kPciDataOffset + 0x0F] = 0x03;
    put16(image, kPciDataOffset + 0x10, spec.blocks);
    image[kPciDataOffset + 0x15] = 0x80;
    put(image, kSignOnOffset, " MORVANE DEMO VGA BIOS");
    // Maker information block: model name in two parts, version letter, number, third character.
    put(image, kMakerBlockOffset, "$KQ");
    image[kMakerBlockOffset + 3] = kMakerBlockLevel;
    put(image, kMakerBlockOffset + 4, "MV-DEMO7");
    put(image, kMakerBlockOffset + 32, "-QW64");
    image[kMakerBlockOffset + 12] = 'B';
    image[kMakerBlockOffset + 13] = spec.versionNumber;
    image[kMakerBlockOffset + 14] = 0xFF;  // no card number: every image fits
    image[kMakerBlockOffset + 189] = 'a';
    // The ATI ROM header's text with the BIOS part number.
    put16(image, 0x48, kRomHeaderOffset);
    put16(image, kRomHeaderOffset + 0x12, kPartTextOffset);
    put(image, kPartTextOffset, spec.partNumberText);
    // A body that differs from revision to revision, so that a flash really writes.
    const std::size_t length = static_cast<std::size_t>(spec.blocks) * kBlock;
    for (std::size_t i = kBodyOffset; i + 1 < length; ++i)
        image[i] = static_cast<std::uint8_t>((i * 7 + spec.bodySeed) & 0x7F);
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < length; ++i) sum += image[i];
    image[length - 1] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    return image;
}

}  // namespace

std::vector<std::uint8_t> demoRomImage() {
    return build({kCardRomSize, kCardRomBlocks, 3, "113-7Q570-100 demo", 0x11});
}

std::vector<std::uint8_t> demoUpdateImage() {
    return build({static_cast<std::size_t>(kUpdateBlocks) * kBlock, kUpdateBlocks, 4, "113-7Q570-101 demo", 0x22});
}

}  // namespace vorlex::sim
