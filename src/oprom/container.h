// BIOS image files: a plain image (55 AA at offset 0) or the "$KQ0" container, whose header
// holds eight 32-bit little-endian file offsets of the images of a model's board variants.
#pragma once

#include <array>
#include <cstdint>

#include "oprom/image_view.h"

namespace vorlex::oprom {

inline constexpr const char* kContainerId = "$KQ0";
inline constexpr int kContainerSlots = 8;
inline constexpr std::uint32_t kContainerSlotTable = 4;  // the offsets follow the id
inline constexpr std::uint32_t kContainerHeaderBytes = 36;

enum class FileKind { Image, Container, Unknown };

// What the program takes the file for, judged by the bytes it has.
FileKind fileKind(const ImageView& file);

// The slot offsets (0: an empty slot); a header cut short reads as zero where it ends.
std::array<std::uint32_t, kContainerSlots> containerSlots(const ImageView& file);

}  // namespace vorlex::oprom
