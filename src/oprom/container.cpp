/*
 * Tells a plain ROM image from a container by the leading bytes and decodes the container's offset
 * table, without checking the offsets against the file size.
 */
#include "oprom/container.h"

#include "oprom/rom_header.h"

namespace vorlex::oprom {

FileKind fileKind(const ImageView& file) {
    if (hasRomSignature(file)) return FileKind::Image;
    if (file.textAt(0, kContainerId)) return FileKind::Container;
    return FileKind::Unknown;
}

std::array<std::uint32_t, kContainerSlots> containerSlots(const ImageView& file) {
    std::array<std::uint32_t, kContainerSlots> slots{};
    for (int i = 0; i < kContainerSlots; ++i) {
        // The last slot, 7, starts at 4 + 28 = 32 and ends with the 36-byte header.
        const std::uint32_t at = kContainerSlotTable + 4 * static_cast<std::uint32_t>(i);
        for (std::uint32_t b = 0; b < 4; ++b) slots[i] |= static_cast<std::uint32_t>(file[at + b]) << (8 * b);
    }
    return slots;
}

}  // namespace vorlex::oprom
