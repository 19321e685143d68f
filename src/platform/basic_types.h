// The names the drivers give the bus's units: a byte, a 16-bit word and a 32-bit double word.
#pragma once

#include <cstdint>

namespace vorlex {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;

}  // namespace vorlex
