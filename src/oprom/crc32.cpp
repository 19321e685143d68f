#include "oprom/crc32.h"

#include "oprom/checked_range.h"
#include "oprom/untraced.h"

namespace vorlex::oprom {
namespace {

constexpr std::uint32_t kCrc32Polynomial = 0xEDB88320;  // reflected form
constexpr std::uint32_t kCrc32Start = 0xFFFFFFFF;
constexpr std::size_t kTableSize = 256;
// Eight bytes a round: table k gives the register's change from a byte that k more bytes
// follow in the same round, so the round's eight look-ups do not wait on one another.
constexpr std::size_t kRoundBytes = 8;

struct Slices {
    std::uint32_t t[kRoundBytes][kTableSize];
};

constexpr Slices buildCrc32Slices() {
    Slices slices{};
    for (std::uint32_t n = 0; n < kTableSize; ++n) {
        std::uint32_t reg = n;
        for (int shift = 0; shift < 8; ++shift) reg = (reg & 1) ? (reg >> 1) ^ kCrc32Polynomial : reg >> 1;
        slices.t[0][n] = reg;
    }
    for (std::size_t k = 1; k < kRoundBytes; ++k)
        for (std::size_t n = 0; n < kTableSize; ++n)
            slices.t[k][n] = (slices.t[k - 1][n] >> 8) ^ slices.t[0][slices.t[k - 1][n] & 0xFF];
    return slices;
}

constinit const Slices Crc32Slices = buildCrc32Slices();

VORLEX_UNTRACED VORLEX_UNCHECKED_LOOP std::uint32_t littleEndianWord(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The register over the bytes, built without the per-access checks of the sanitizer builds:
// its only accesses are the buffer, which BufCrc32 checks as one range before the loop runs,
// and the tables, at indexes below 256 by their masks. With the checks each byte cost two
// shadow look-ups and three pointer checks, which was most of an input's time in the NVIDIA
// ROM fuzz target. (Checked code is not inlined into unchecked, so the loop reads the
// tables and the buffer through plain pointers.)
VORLEX_UNTRACED VORLEX_UNCHECKED_LOOP std::uint32_t crcOver(const std::uint32_t (*t)[kTableSize],
                                                            const std::uint8_t* buffer, std::uint32_t numBytes) {
    std::uint32_t reg = kCrc32Start;
    std::size_t left = numBytes;
    for (; left >= kRoundBytes; left -= kRoundBytes, buffer += kRoundBytes) {
        const std::uint32_t low = littleEndianWord(buffer) ^ reg;
        const std::uint32_t high = littleEndianWord(buffer + 4);
        reg = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; left > 0; --left, ++buffer) reg = (reg >> 8) ^ t[0][(*buffer ^ reg) & 0xFF];
    return reg;
}

}  // namespace

constinit const std::uint32_t (&Crc32Table)[256] = Crc32Slices.t[0];

std::uint32_t BufCrc32(const std::uint8_t* buffer, std::uint32_t numBytes) {
    checkReadableRange(buffer, numBytes);
    return crcOver(Crc32Slices.t, buffer, numBytes);
}

}  // namespace vorlex::oprom
