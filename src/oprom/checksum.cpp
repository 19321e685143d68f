#include "oprom/checksum.h"

#include <algorithm>

#include "oprom/checked_range.h"
#include "oprom/rom_header.h"
#include "oprom/untraced.h"

namespace vorlex::oprom {
namespace {

// Without the per-byte checks of the sanitizer builds: its only accesses are the range
// sumOfBytes checks before it runs. (In the NVIDIA ROM fuzz target the checked and traced
// loop over the 64 KiB of -c was a fifth of an input's time.)
VORLEX_UNTRACED VORLEX_UNCHECKED_LOOP std::uint32_t sumOver(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return sum;
}

}  // namespace

std::uint32_t sumOfBytes(const std::uint8_t* bytes, std::size_t count) {
    checkReadableRange(bytes, count);
    return sumOver(bytes, count);
}

std::uint8_t byteSum(const ImageView& image, std::uint32_t length) {
    // Bytes past the view count as zero, so only those inside are added.
    const std::size_t inside = std::min<std::size_t>(length, image.size());
    return static_cast<std::uint8_t>(sumOfBytes(image.data(), inside));
}

ImageCheck checkImage(const ImageView& image) {
    if (image[0] != kRomSignature0) return ImageCheck::No55;
    if (image[1] != kRomSignature1) return ImageCheck::NoAA;
    const std::uint32_t length = image[kRomLengthByte] * kRomLengthUnit;
    if (length == 0) return ImageCheck::ZeroLength;
    if (!image.has(0, length)) return ImageCheck::CutShort;
    return byteSum(image, length) == 0 ? ImageCheck::Ok : ImageCheck::ChecksumError;
}

}  // namespace vorlex::oprom
