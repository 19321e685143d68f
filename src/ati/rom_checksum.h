// The ROM checksum "fill unused with ffh": the 16-bit sum of the first len ROM bytes plus
// 0xFF for every offset from len up to 0xFFFF.
#pragma once

#include <cstdint>

#include "platform/window_view.h"

namespace vorlex {

inline constexpr std::uint32_t kChecksumFillEnd = 0x10000;

std::uint32_t fillUnusedSum(ByteView rom, std::uint32_t len);

// The decimal value of text's leading digits as a signed 32-bit number (wrapping when there
// are too many).
int leadingNumber(const char* text);
// A signed decimal number: leading blanks, an optional sign, digits up to the first other
// character; 0 when there are none. Wraps like a 32-bit number.
int signedNumber(const char* text);

}  // namespace vorlex
