// The BIOS images of the built-in demo machine's card, made when they are needed.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlex::sim {

// The card's 64 KiB video BIOS for chip 0x5157: signature, length byte, PCI data structure,
// sign-on text, maker information block and part number 113-7Q570-100, with a sound
// checksum.
std::vector<std::uint8_t> demoRomImage();

// An update for that card: the same board family one revision later (113-7Q570-101, BIOS
// version B4), 0xFC00 bytes long so that it ends below the chip's HDCP kilobyte.
std::vector<std::uint8_t> demoUpdateImage();

}  // namespace vorlex::sim
