// Pairs of ATI BIOS images for programming runs: the card's ROM and a newer image of the
// same card (same maker block, card number, part number and device), differing in every
// byte past the header, so that a program run has work at every offset and passes every
// check the program makes before it writes.
#pragma once

#include <cstdint>

#include "image_builder.h"
#include "sim_harness.h"

namespace vorlex::test {

inline constexpr std::uint16_t kWholeRomChip = 0x5159;  // an ATI chip whose whole ROM may be written
inline constexpr std::uint8_t kOldPattern = 0x5A;
inline constexpr std::uint8_t kNewPattern = 0xC3;

// A BIOS of size bytes for device, its bytes past the header drawn from pattern.
Bytes programmableBios(std::uint32_t size, std::uint8_t pattern, std::uint16_t device = kWholeRomChip);

// A machine with one ATI card of kWholeRomChip, the given part and "card.rom".
std::string atiProgramMachine(const std::string& flash);

// Writes quendrix.cfg, card.rom (old pattern) and image.rom (new pattern) of size bytes.
void prepareAtiProgram(const ScratchDir& dir, std::uint32_t size);

}  // namespace vorlex::test
