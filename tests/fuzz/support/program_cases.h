// The machines and commands of the program-level targets, shared by the quick targets (one
// part of a command each, on parallel parts and small card ROMs) and the target of whole runs
// (every part kind, each command to its end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_targets.h"
#include "rom_targets.h"

namespace vorlex::fuzz {

// Read-only commands on ATI parallel parts (-v, -c, -s) and on ATI serial parts and -i
// (every part's identification and lock test), whose reads go through the serial controller's
// bit sequence or through the parts' command cycles.
const RomPath& atiParallelRomPath();
const RomPath& atiSlowRomPath();
// Read-only commands on NVIDIA parallel and serial parts.
const RomPath& nvRomPath();

// ATI program commands against a card whose own ROM is small (8 KiB of image, with or
// without a maker block of card number 1 early in it), so that the checks read little of
// the card.
const std::vector<ImageCase>& atiSmallCardImageCases();
// The fixture lines of an ATI card's ROM image of size bytes with part number 113-A1234-100,
// with a maker information block of card number 1 before it or without one (then every
// image's card number fits).
std::vector<std::string> atiCardRom(const char* device, bool makerBlock, std::uint32_t size);
// The card of those cases with a byte-programmed part (machine-file text).
const char* atiSmallParallelCard();
// ATI and NVIDIA program commands against cards with a 64 KiB image, as the end-to-end
// program cases have.
const std::vector<ImageCase>& atiImageCases();
const std::vector<ImageCase>& nvImageCases();

}  // namespace vorlex::fuzz
