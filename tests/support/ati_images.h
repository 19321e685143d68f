// Builds ATI BIOS images for tests: a ROM image with its header, PCI data structure, sign-on
// text, maker information block and part number, and the "$KQ0" container of up to eight
// images.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image_builder.h"

namespace vorlex::test {


struct MakerBlockSpec {
    std::uint32_t offset = 0x100;  // where "$KQ" stands
    std::uint8_t level = 17;
    std::string name;           // characters 1 to 8 (zero-filled)
    std::string name2;          // characters 9 to 16 (level 18 and above)
    char versionLetter = 'A';
    std::uint8_t versionNumber = 1;
    char versionThird = 0;      // level 22 and above
    std::uint8_t cardNumber = 0xFF;
};

struct RomSpec {
    std::uint8_t lengthUnits = 0x80;  // the length byte, 512-byte units
    std::uint32_t size = 0;           // bytes of the image; 0: lengthUnits x 512
    std::uint8_t fill = 0x00;         // bytes nobody placed
    std::uint16_t vendor = 0x1002;
    std::uint16_t device = 0x5157;
    bool pciData = true;              // write the PCI data structure and its pointer
    std::uint32_t pciDataOffset = 0x1C0;
    std::string signOn = " DEMO VGA BIOS";  // at 0x80
    std::optional<MakerBlockSpec> maker;
    std::string partNumberText;       // the text the ATI ROM header points to
    std::uint32_t romHeaderOffset = 0x200;
    std::uint32_t partTextOffset = 0x240;
    std::vector<std::pair<std::uint32_t, std::string>> texts;  // more text at fixed offsets
    bool fixChecksum = true;          // the last byte of the length makes the 8-bit sum 0
};

Bytes buildRom(const RomSpec& spec);
// The 8-bit sum of the first lengthUnits x 512 bytes made zero by the byte at at.
void fixRomChecksum(Bytes& rom, std::uint32_t at);
// A container: "$KQ0", eight slot offsets, and the images of the non-empty slots after it.
Bytes buildContainer(const std::vector<std::optional<Bytes>>& slots);

}  // namespace vorlex::test
