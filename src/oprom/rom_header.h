// The option-ROM header and the PCI data structure an image carries, as the PCI Local Bus
// Specification lays them out for expansion ROMs.
#pragma once

#include <cstdint>
#include <optional>

#include "oprom/image_view.h"

namespace vorlex::oprom {

inline constexpr std::uint8_t kRomSignature0 = 0x55;
inline constexpr std::uint8_t kRomSignature1 = 0xAA;
inline constexpr std::uint32_t kRomLengthByte = 2;        // image length in 512-byte units
inline constexpr std::uint32_t kRomLengthUnit = 512;
inline constexpr std::uint32_t kRomPciDataPointer = 0x18; // 16-bit offset of the "PCIR" structure

// PCI data structure, offsets from its "PCIR".
inline constexpr std::uint32_t kPciDataVendorId = 4;
inline constexpr std::uint32_t kPciDataDeviceId = 6;
inline constexpr std::uint32_t kPciDataIdsEnd = 8;        // the ids end 8 bytes in
inline constexpr std::uint32_t kPciDataStructureLength = 0x0A;
inline constexpr std::uint32_t kPciDataStructureRevision = 0x0C;
inline constexpr std::uint32_t kPciDataClassCode = 0x0D;  // 3 bytes: interface, subclass, base class
inline constexpr std::uint32_t kPciDataImageLength = 0x10; // in 512-byte units
inline constexpr std::uint32_t kPciDataCodeRevision = 0x12;
inline constexpr std::uint32_t kPciDataCodeType = 0x14;
inline constexpr std::uint32_t kPciDataIndicator = 0x15;
inline constexpr std::uint8_t kIndicatorLastImage = 0x80;
inline constexpr std::uint32_t kPciDataBytes = 0x18;      // the whole structure

bool hasRomSignature(const ImageView& image);
// The length byte times 512; nothing when the image is too short to hold the byte.
std::optional<std::uint32_t> lengthFromHeader(const ImageView& image);

struct PciIds {
    std::uint32_t offset;  // of the structure in the image
    std::uint16_t vendor;
    std::uint16_t device;
};
// The ids of the structure the pointer at 0x18 names; nothing when the pointer or the ids do
// not lie inside the image. The signature is not tested (the program does not test it).
std::optional<PciIds> readPciIds(const ImageView& image);

struct PciData {
    PciIds ids;
    bool signatureOk;  // "PCIR" stands at the offset
    std::uint16_t structureLength;
    std::uint8_t structureRevision;
    std::uint32_t classCode;  // base class in bits 23..16
    std::uint16_t imageLengthUnits;
    std::uint16_t codeRevision;
    std::uint8_t codeType;    // 0: x86 BIOS, 3: EFI
    bool lastImage;
};
// The whole structure; nothing when it does not lie inside the image.
std::optional<PciData> readPciData(const ImageView& image);

}  // namespace vorlex::oprom
