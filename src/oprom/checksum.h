// Image checksums: the 8-bit sum an option ROM's length must make zero, the program's check
// of an image built on it, and the 16-bit "fill unused with ffh" sum of a 64 KiB part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "oprom/image_view.h"

namespace vorlex::oprom {

// The plain sum of count bytes in memory.
std::uint32_t sumOfBytes(const std::uint8_t* bytes, std::size_t count);

// The byte sum of the first length bytes, mod 256 (bytes past the view count as zero).
std::uint8_t byteSum(const ImageView& image, std::uint32_t length);

// The program's check of an image in memory: signature, length byte, checksum.
enum class ImageCheck { Ok, No55, NoAA, ZeroLength, CutShort, ChecksumError };
// The bytes the length byte claims must lie in the view (CutShort when they do not).
ImageCheck checkImage(const ImageView& image);

inline constexpr std::uint32_t kChecksumFillEnd = 0x10000;  // a 64 KiB part
inline constexpr std::uint32_t kChecksumFillByte = 0xFF;

// The sum of bytes[0 .. len - 1] plus 0xFF for every offset from len to 0xFFFF. Bytes may be
// a window on the card: every byte is read once, in order.
template <class Bytes>
std::uint32_t fillUnusedSum(const Bytes& bytes, std::uint32_t len) {
    std::uint32_t sum = 0;
    if constexpr (std::is_same_v<Bytes, ImageView>) {
        // In memory the bytes inside the view (past it they read zero).
        sum = sumOfBytes(bytes.data(), len < bytes.size() ? len : bytes.size());
    } else {
        for (std::uint32_t i = 0; i < len; ++i) sum += static_cast<std::uint8_t>(bytes[i]);
    }
    if (len < kChecksumFillEnd) sum += (kChecksumFillEnd - len) * kChecksumFillByte;
    return sum;
}

}  // namespace vorlex::oprom
