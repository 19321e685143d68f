#include "oprom/checksum.h"

#include <algorithm>
#include <numeric>

#include "oprom/rom_header.h"

namespace vorlex::oprom {

std::uint8_t byteSum(const ImageView& image, std::uint32_t length) {
    // Bytes past the view count as zero, so only those inside are added.
    const std::size_t inside = std::min<std::size_t>(length, image.size());
    const std::uint8_t* data = image.data();
    return static_cast<std::uint8_t>(std::accumulate(data, data + inside, 0u));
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
