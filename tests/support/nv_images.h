// NVIDIA BIOS images for the tests: an option ROM of the card's ids whose body is a
// repeatable pseudo-random pattern (so a byte programmed at the wrong offset shows), with a
// BIOS control block that carries a version.
#pragma once

#include <cstdint>

#include "image_builder.h"

namespace vorlex::test {

inline constexpr std::uint16_t kNvidiaVendor = 0x10DE;
inline constexpr std::size_t kNvControlBlockOffset = 0x200;

// size bytes; the length byte says min(size, 64 KiB) / 512 blocks; BMP control block of
// version 1 with BIOS version 4.34.20.35 at kNvControlBlockOffset; pattern seeded by seed.
Bytes makeNvImage(std::size_t size, std::uint16_t device, std::uint32_t seed);

}  // namespace vorlex::test
