// CRC-32 of an image: the reflected CRC with polynomial 0xEDB88320.
#pragma once

#include <cstdint>

namespace vorlex::oprom {

// Entry n is the CRC register after eight shifts of n.
extern const std::uint32_t (&Crc32Table)[256];

// The CRC register over numBytes bytes, started at 0xFFFFFFFF and returned without the final
// complement; its complement is the standard CRC-32.
std::uint32_t BufCrc32(const std::uint8_t* buffer, std::uint32_t numBytes);

}  // namespace vorlex::oprom
