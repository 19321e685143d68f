#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nv/crc32.h"

namespace vorlex {
namespace {

DWORD crcOf(const std::string& text) {
    return BufCrc32(reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()));
}

// Bit-by-bit CRC-32 as ISO 3309 defines it, independent of the table.
DWORD referenceCrc32(const std::vector<BYTE>& data) {
    DWORD crc = 0xFFFFFFFF;
    for (BYTE b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(BufCrc32, RegisterWithoutFinalComplement) {
    EXPECT_EQ(crcOf("abc"), 0xCADBBE3Du);
    EXPECT_EQ(~crcOf("abc"), 0x352441C2u);
    EXPECT_EQ(~crcOf("123456789"), 0xCBF43926u);  // the standard check value
    EXPECT_EQ(crcOf(""), 0xFFFFFFFFu);
}

TEST(BufCrc32, AgreesWithBitwiseCrcOverARomSizedBuffer) {
    std::vector<BYTE> image(0xC180);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 7 + (i >> 9));
    EXPECT_EQ(~BufCrc32(image.data(), static_cast<DWORD>(image.size())), referenceCrc32(image));
}

// Every length around the eight-byte rounds the register is updated in, and the start of
// the buffer at every offset within one.
TEST(BufCrc32, AgreesWithBitwiseCrcForEveryShortLength) {
    std::vector<BYTE> bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(0x3C + i * 29);
    for (std::size_t start = 0; start < 8; ++start)
        for (std::size_t length = 0; start + length <= bytes.size(); ++length) {
            const std::vector<BYTE> part(bytes.begin() + static_cast<long>(start),
                                         bytes.begin() + static_cast<long>(start + length));
            EXPECT_EQ(~BufCrc32(bytes.data() + start, static_cast<DWORD>(length)), referenceCrc32(part))
                << "from " << start << ", " << length << " bytes";
        }
}

TEST(BufCrc32, TableEntries) {
    EXPECT_EQ(Crc32Table[0], 0u);
    EXPECT_EQ(Crc32Table[1], 0x77073096u);
    EXPECT_EQ(Crc32Table[128], 0xEDB88320u);
    EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
}

}  // namespace
}  // namespace vorlex
