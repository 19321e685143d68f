// A card's whole flash part, read the way the snapshot reads each card's: identified as the
// program commands identify it and read from offset 0 to the part's full size, raw, the same
// bytes a backup before an erase holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "recovery/card_address.h"
#include "recovery/part_comparison.h"

namespace vorlex {

struct WholePart {
    CardAddress address;
    std::uint16_t vendor = 0;
    std::uint16_t device = 0;
    std::string partName;             // as the part catalogue names it
    std::vector<std::uint8_t> bytes;  // the whole part
    std::optional<ByteRange> protectedKilobyte;  // the HDCP kilobyte, on the chips that keep one
};

// "the card at 0000:01:00.0 (1002:5157)"
std::string cardText(const WholePart& part);

// Reads the part of the card at address whole. Nothing, after a line on standard error that
// says what stands in the way and what to do, when it cannot be: no ATI or NVIDIA display
// controller there, a card a kernel driver holds (not touched), one whose windows cannot be
// mapped, a part that does not answer its identification or one the catalogue does not know.
std::optional<WholePart> readWholePart(Run& run, const CardAddress& address);

}  // namespace vorlex
