// The HDCP kilobyte of the two ATI chip types that keep one in their ROM: the card's own
// secret, which the program commands never write. It lies where they leave the part as it
// is: on a parallel part (and under a strap that names no part, which takes the parallel
// path) right below 64 KiB, at 0xFC00-0xFFFF, where the ROM image ends; on a serial part in
// the part's top kilobyte.
#pragma once

#include <cstdint>
#include <optional>

#include "recovery/part_comparison.h"

namespace vorlex {

// Where the kilobyte lies on a card of these ids whose part (serial or not) holds partSize
// bytes; nothing on any other card, or where the part is too small to hold it.
std::optional<ByteRange> protectedKilobyte(std::uint16_t vendor, std::uint16_t device, bool serialPart,
                                           std::uint32_t partSize);

}  // namespace vorlex
