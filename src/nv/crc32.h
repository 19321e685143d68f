// CRC-32 of a ROM image (the reflected CRC with polynomial 0xEDB88320).
#pragma once

#include <array>
#include <cstdint>

#include "app/flashrom.h"

namespace vorlex {

// Entry n is the CRC register after eight shifts of n.
extern const std::array<DWORD, 256> Crc32Table;

// The CRC register over numBytes bytes, started at 0xFFFFFFFF and returned without the final
// complement; its complement is the standard CRC-32.
DWORD BufCrc32(const BYTE* buffer, DWORD numBytes);

}  // namespace vorlex
