#include "nv_images.h"

#include <algorithm>

namespace vorlex::test {
namespace {

constexpr std::uint16_t kPcirOffset = 0x40;
constexpr std::size_t kPatternStart = 0x80;  // after the header and the PCI data structure
constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kMaxLengthBlocks = 0x80;  // 64 KiB
constexpr std::size_t kDisplayInfoOffset = 0x34;  // bit 7: a configuration block follows

}  // namespace

Bytes makeNvImage(std::size_t size, std::uint16_t device, std::uint32_t seed) {
    RomBuilder rom(size, 0xFF);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = kPatternStart; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        rom.byte(i, static_cast<std::uint8_t>(x));
    }
    const auto blocks = static_cast<std::uint8_t>(std::min(size / kBlockSize, kMaxLengthBlocks) & 0xFF);
    rom.signature().lengthBlocks(blocks).pcir(kPcirOffset, kNvidiaVendor, device);
    rom.byte(kDisplayInfoOffset, 0x00);
    // BMP control block: 0xFF 0x7F "NV", header 0, version 1, flags, checksums, features,
    // then the BIOS version least significant part first (4.34.20.35).
    rom.bytes(kNvControlBlockOffset, {0xFF, 0x7F, 'N', 'V', 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x35, 0x20, 0x34, 0x04});
    return rom.build();
}

}  // namespace vorlex::test
