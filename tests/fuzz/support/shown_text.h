// The ROM's texts as the reports show them: every control byte but tab, carriage return and
// line feed as the four characters "\xHH" (lower-case hex). What the targets that check the
// "-v" texts hold the output to.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorlex::fuzz {

// Whether the output holds no control byte (and no 0x7F) but tab, carriage return and line
// feed: none of the ROM's reaches the terminal raw.
bool showsNoRawControlByte(std::string_view out);

// The output's length with each "\xHH" counted as the one byte of the ROM it stands for, so
// that the bounds of the fields are the bounds of what the ROM's bytes fill (a ROM text that
// itself reads "\x41" only counts as shorter than it is).
std::size_t lengthInRomBytes(std::string_view out);

}  // namespace vorlex::fuzz
