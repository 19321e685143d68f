// The ROM checksum "fill unused with ffh" (the option-ROM format's 16-bit sum over a 64 KiB
// part), and the decimal numbers of the command line.
#pragma once

#include <cstdint>

#include "oprom/checksum.h"
#include "platform/window_view.h"

namespace vorlex {

// The sum of the first len bytes read through the ROM window, plus 0xFF for every offset
// from len up to 0xFFFF.
inline std::uint32_t fillUnusedSum(ByteView rom, std::uint32_t len) { return oprom::fillUnusedSum(rom, len); }

// The decimal value of text's leading digits as a signed 32-bit number (wrapping when there
// are too many).
int leadingNumber(const char* text);
// A signed decimal number: leading blanks, an optional sign, digits up to the first other
// character; 0 when there are none. Wraps like a 32-bit number.
int signedNumber(const char* text);

}  // namespace vorlex
