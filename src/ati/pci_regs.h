// Configuration registers and ATI chip registers the ATI path uses.
#pragma once

#include <cstdint>

#include "oprom/ati_bios.h"
#include "oprom/maker_block.h"
#include "oprom/rom_header.h"
#include "platform/pci_config_space.h"

namespace vorlex {

// PCI configuration header offsets (the shared ones under the names the ATI path uses).
inline constexpr std::uint8_t kCfgVendorId = kRegVendorId;
inline constexpr std::uint8_t kCfgDeviceId = kRegDeviceId;
inline constexpr std::uint8_t kCfgCommand = 0x04;
inline constexpr std::uint8_t kCfgRevision = 0x08;
inline constexpr std::uint8_t kCfgSubClass = kRegSubClass;
inline constexpr std::uint8_t kCfgBaseClass = kRegBaseClass;
inline constexpr std::uint8_t kCfgBar0 = 0x10;  // frame buffer aperture
inline constexpr std::uint8_t kCfgBar1 = 0x14;  // I/O range
inline constexpr std::uint8_t kCfgBar2 = 0x18;  // register aperture
inline constexpr std::uint8_t kCfgExpansionRom = 0x30;

inline constexpr std::uint16_t kCommandIoSpace = 0x0001;
inline constexpr std::uint16_t kCommandMemorySpace = 0x0002;
inline constexpr std::uint8_t kRomDecodeOn = 0x01;
inline constexpr std::uint32_t kMemoryBarAddressMask = 0xFFFFFFF0;
inline constexpr std::uint16_t kIoBarAddressMask = 0xFF00;  // the 256-byte I/O range
inline constexpr std::uint8_t kSubClassVga = 0x00;

// ATI chip registers, byte offsets in the register window.
inline constexpr std::uint32_t kRegRomStrap = 0xE4;       // ROM strap code in bits 23..20
inline constexpr std::uint32_t kRegRomStrapByte = 0xE6;   // the byte holding bits 23..16
inline constexpr int kRomStrapShift = 20;
inline constexpr std::uint32_t kRomStrapMask = 0xF;
inline constexpr std::uint32_t kRegSepromCntl1 = 0x1C0;
inline constexpr std::uint32_t kRegSepromCntl2 = 0x1C4;
inline constexpr std::uint32_t kRegVipPadA = 0x19C;
inline constexpr std::uint32_t kRegVipPadEn = 0x1A0;
inline constexpr std::uint32_t kRegVipPadMask = 0x198;
inline constexpr std::uint32_t kRegRomWriteEnable = 0x30;  // default write-enable register
inline constexpr std::uint32_t kRomWriteEnableBit = 0x80;

// The I/O register whose bits 19..16 are the chip's private id.
inline constexpr std::uint16_t kIoPrivateId = 0xE0;

// Chip types whose ROM holds HDCP data in its top kilobyte, and the ROM image layout: the
// option-ROM format's own names.
using oprom::isHdcpChip;
using oprom::kChipHdcpA;
using oprom::kChipHdcpB;
using oprom::kMakerBlockCardNumber;
using oprom::kMakerBlockSearchStart;
using oprom::kPciDataDeviceId;
using oprom::kRomLengthByte;
using oprom::kRomLengthUnit;
using oprom::kRomPciDataPointer;
using oprom::kRomSignature0;
using oprom::kRomSignature1;

}  // namespace vorlex
