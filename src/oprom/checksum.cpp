#include "oprom/checksum.h"

#include "oprom/rom_header.h"

namespace vorlex::oprom {

std::uint8_t byteSum(const ImageView& image, std::uint32_t length) {
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + image[i]);
    return sum;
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
