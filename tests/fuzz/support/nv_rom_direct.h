// The NVIDIA path's ROM reports run directly on a ROM in memory: the program's own
// interpretation of the ROM's bytes (image length and copy, -v, -c, the control block and
// CRC-32 lines), without a machine, the PROM pins or the rest of the command. The input is
// the one of the target nv_rom: a first byte choosing the card and the command, then the
// part's contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "oprom/image_view.h"

namespace vorlex::fuzz {

// The reports read the PROM window below this offset: the image length a header gives is at
// most 255 blocks of 512 bytes (0x1FE00), a display configuration block ends by 0x17F7F,
// and every field -v reads (from 16-bit offsets, a few hundred bytes long) below 0x10300.
inline constexpr std::uint32_t kReportsReach = 0x20000;

// The start of the PROM window as it shows a part holding rom (its first size bytes, the
// rest erased): the part, and the part again from its size on (the window decodes fewer
// address lines than it spans), up to kReportsReach. The view stays valid until the next
// call.
oprom::ImageView partWindow(const std::uint8_t* rom, std::size_t size, std::uint32_t partSize);

enum class NvRomReport { Version, Checksum, Save };

struct NvRomChoice {
    std::uint32_t partSize;  // of the card nv_rom's chooser takes
    NvRomReport report;      // what its command reports: -v, -c, -s
};
// What the chooser byte selects, the same card and command as in nv_rom.
NvRomChoice chooseNvRom(std::uint8_t chooser);

struct NvRomDirectResult {
    std::string output;  // what the interpretation printed
    // Save: the image length the header gives (nothing when the program refuses it) and the
    // image as the program copies it from the ROM.
    std::optional<std::uint32_t> imageLength;
    std::vector<std::uint8_t> image;
    bool controlBlock = false;  // Save: the copy holds a control block (the CRC line follows)
};

// Runs the chosen report's interpretation over the ROM as the card's window shows it.
NvRomDirectResult runNvRomDirect(std::uint8_t chooser, const std::uint8_t* rom, std::size_t size);

}  // namespace vorlex::fuzz
