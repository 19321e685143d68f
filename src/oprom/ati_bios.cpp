/*
 * Gets a part number or a card number out of an ATI image by following pointers and searching for
 * marker texts. The two lookups are independent, share no state and only read the view. A missing
 * pointer or marker ends in an empty result or kNoCardNumber.
 */
#include "oprom/ati_bios.h"

#include "oprom/maker_block.h"
#include "oprom/rom_header.h"

namespace vorlex::oprom {
namespace {

constexpr std::uint32_t kPciSearchEnd = 1024;
constexpr std::uint32_t kMarkerScanStart = 0x80;
// Inclusive: the last offset at which a marker may start.
constexpr std::uint32_t kMarkerScanLast = 0x27F;
constexpr std::uint32_t kBoardMarker = 0x56;

}  // namespace

// Follows two 16-bit pointers: if the word at 0x48 is 0x0100, the text's offset is read from
// 0x112.
std::optional<std::string> atiPartNumber(const ImageView& image) {
    const auto header = image.word(kAtiRomHeaderPointer);
    if (!header) return std::nullopt;
    const auto text = image.word(*header + kAtiRomHeaderText);
    if (!text) return std::nullopt;
    // The string ends at its zero byte, or where the view ends.
    std::size_t end = *text;
    while (end < image.size() && image[end] != 0) ++end;
    // All four characters must lie before the end of the text; a text offset past the view leaves
    // end equal to it, so the loop never runs.
    for (std::size_t at = *text; at + 4 <= end; ++at) {
        if (!image.textAt(at, "113-")) continue;
        std::string part;
        for (std::size_t k = 0; k < kPartNumberLength && at + k < end; ++k) part.push_back(static_cast<char>(image[at + k]));
        return part;
    }
    return std::nullopt;
}

std::uint8_t atiCardNumberWithoutBlock(const ImageView& image) {
    std::uint32_t pci = 0;
    for (; pci < kPciSearchEnd; ++pci)
        if (image.textAt(pci, "PCI")) break;
    if (pci == kPciSearchEnd) return kNoCardNumber;
    const auto device = image.word(pci + kPciDataDeviceId);
    if (!device) return kNoCardNumber;
    switch (*device) {
    case 0x514C:
        return 1;
    case 0x5046:
        return 0;
    case 0x5157:
        // Both markers are tried at each offset, so the one that stands first in the image
        // decides.
        for (std::uint32_t at = kMarkerScanStart; at <= kMarkerScanLast; ++at) {
            if (image.textAt(at, "tl832")) return 0;
            if (image.textAt(at, "tl867")) return 1;
        }
        return kNoCardNumber;
    case 0x5159:
        for (std::uint32_t at = kMarkerScanStart; at <= kMarkerScanLast; ++at) {
            // With "4x16" the single byte at 0x56 separates card 1 from card 2.
            if (image.textAt(at, "4x16")) return image[kBoardMarker] == '9' ? 1 : 2;
            if (image.textAt(at, "8x16")) return 0;
        }
        return kNoCardNumber;
    default:
        return kNoCardNumber;
    }
}

}  // namespace vorlex::oprom
