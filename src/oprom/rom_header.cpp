/*
 * Decodes header fields through the view's bounds-checked reads, so a short image gives an empty
 * result. readPciData builds on readPciIds, which follows the 16-bit pointer to the structure.
 */
#include "oprom/rom_header.h"

namespace vorlex::oprom {

bool hasRomSignature(const ImageView& image) {
    return image.has(0, 2) && image[0] == kRomSignature0 && image[1] == kRomSignature1;
}

std::optional<std::uint32_t> lengthFromHeader(const ImageView& image) {
    const auto blocks = image.byte(kRomLengthByte);
    if (!blocks) return std::nullopt;
    // A length byte of 0x80 gives 128 * 512 = 65536 bytes.
    return *blocks * kRomLengthUnit;
}

std::optional<PciIds> readPciIds(const ImageView& image) {
    const auto pointer = image.word(kRomPciDataPointer);
    if (!pointer || !image.has(*pointer, kPciDataIdsEnd)) return std::nullopt;
    // The range test covers the structure's first 8 bytes, so both words hold a value when
    // dereferenced.
    return PciIds{*pointer, *image.word(*pointer + kPciDataVendorId), *image.word(*pointer + kPciDataDeviceId)};
}

std::optional<PciData> readPciData(const ImageView& image) {
    const auto ids = readPciIds(image);
    // The ids need 8 bytes but the whole structure 24, so an image cut between them yields ids and
    // no PciData.
    if (!ids || !image.has(ids->offset, kPciDataBytes)) return std::nullopt;
    const std::uint32_t at = ids->offset;
    PciData d{};
    d.ids = *ids;
    // A wrong signature is recorded, not rejected: the remaining fields are filled in either way.
    d.signatureOk = image.textAt(at, "PCIR");
    d.structureLength = *image.word(at + kPciDataStructureLength);
    d.structureRevision = image[at + kPciDataStructureRevision];
    d.classCode = static_cast<std::uint32_t>(image[at + kPciDataClassCode]) |
                  static_cast<std::uint32_t>(image[at + kPciDataClassCode + 1]) << 8 |
                  static_cast<std::uint32_t>(image[at + kPciDataClassCode + 2]) << 16;
    d.imageLengthUnits = *image.word(at + kPciDataImageLength);
    d.codeRevision = *image.word(at + kPciDataCodeRevision);
    d.codeType = image[at + kPciDataCodeType];
    d.lastImage = (image[at + kPciDataIndicator] & kIndicatorLastImage) != 0;
    return d;
}

}  // namespace vorlex::oprom
