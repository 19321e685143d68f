// The BIOS image of the built-in demo machine's card, made when the machine is built.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlex::sim {

// A 64 KiB video BIOS image for a chip 0x5157 card: signature, length byte, PCI data
// structure, sign-on text, maker information block and part number, with a sound checksum.
std::vector<std::uint8_t> demoRomImage();

}  // namespace vorlex::sim
