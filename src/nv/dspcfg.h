// Fields of an NVIDIA video BIOS image: the option ROM header fields the image length is
// taken from, the display configuration block and the BIOS control blocks that carry the
// BIOS version.
#pragma once

#include <cstdint>

#include "app/flashrom.h"
#include "oprom/nv_bios.h"
#include "oprom/rom_header.h"

namespace vorlex {

// Option ROM header (offsets from the start of the image), as the option-ROM format names
// them.
using oprom::kDisplayInfoHasConfigBlock;
using oprom::kRomConfigBlockOffset;
using oprom::kRomDisplayInfo;
using oprom::kRomLengthByte;
using oprom::kRomLengthUnit;
using oprom::kRomPciDataPointer;

// Display configuration block: version, then the number of 128-byte blocks it spans.
struct DSP_CFG {
    BYTE cfg_version;
    BYTE cfg_blocks;
};
using oprom::kConfigBlockUnit;

// PCI data structure of an expansion ROM image.
struct TX_PCIINFO_HEADER {
    char id_string[4];  // "PCIR"
    WORD nvidia_id;     // vendor id, at +4
    WORD device_id;     // device id, at +6
};

// BIOS control block, version 0 (8 bytes) and later versions (14 bytes): signature
// 0xFF 0x7F 'N' 'V'.
struct TX_BMP0 {
    BYTE CTL_ID[2];
    BYTE CTL_HeaderN;
    BYTE CTL_HeaderV;
    BYTE CTL_Header0;
    BYTE CTL_Version;
    BYTE CTL_Flags;
    BYTE BIOS_Checksum;
};
struct TX_BMP1 {
    BYTE CTL_ID[2];
    BYTE CTL_HeaderN;
    BYTE CTL_HeaderV;
    BYTE CTL_Header0;
    BYTE CTL_Version;
    BYTE CTL_Flags;
    BYTE CTL_Checksum;
    BYTE BIOS_Checksum;
    BYTE BIOS_Features;
    BYTE BIOS_Version[4];  // least significant part first
};
static_assert(sizeof(TX_BMP0) == 8 && sizeof(TX_BMP1) == 14);

// BIOS information table: signature 0xFF 0xB8 'B' 'I' 'T' 0, then 6-byte entries; the entry
// starting with 'B' holds at its bytes 4 and 5 the offset of the BIOS data, whose bytes 0 to
// 3 are the version (least significant first) and byte 4 one more version part.
struct TX_BIT1 {
    BYTE CTL_ID[2];
    BYTE CTL_HeaderB;
    BYTE CTL_HeaderI;
    BYTE CTL_HeaderT;
    BYTE CTL_Header0;
};
static_assert(sizeof(TX_BIT1) == 6);
using oprom::kBiosDataVersionBytes;
using oprom::kBitBiosDataEntry;
using oprom::kBitEntryDataPointer;
using oprom::kBitEntrySize;

}  // namespace vorlex
