// What "-v" and "-c" make of an ATI card's ROM: the model name, BIOS version, part number
// and sign-on text of a copy of the ROM window, and the "fill unused with ffh" checksum of
// the ROM read through the window or from bytes in memory.
#pragma once

#include <vector>

#include "app/flashrom.h"
#include "ati/pci_regs.h"
#include "oprom/checksum.h"

namespace vorlex {

struct Run;

// Prints the "-v" lines for rom, a copy of the whole ROM window: it must hold
// kRomWindowBytes bytes (the maker block is looked for up to 64 KiB and read past that).
void printRomInfo(Run& run, const std::vector<BYTE>& rom);

// The checksum "-c" prints: the ROM's own length (its length byte in 512-byte units) summed,
// the rest of 64 KiB counted as 0xFF. rom is the window (each byte one bus access, in
// order) or bytes in memory that reach the length.
template <class Source>
DWORD romChecksum(const Source& rom) {
    const DWORD len = static_cast<DWORD>(rom[kRomLengthByte]) * kRomLengthUnit;
    return oprom::fillUnusedSum(rom, len);
}

// The "-c" line for a checksum romChecksum gave.
void printRomChecksum(Run& run, DWORD sum);

}  // namespace vorlex
