#include "oprom/crc32.h"

namespace vorlex::oprom {
namespace {

constexpr std::uint32_t kCrc32Polynomial = 0xEDB88320;  // reflected form
constexpr std::uint32_t kCrc32Start = 0xFFFFFFFF;

constexpr std::array<std::uint32_t, 256> buildCrc32Table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < table.size(); ++n) {
        std::uint32_t reg = n;
        for (int shift = 0; shift < 8; ++shift) reg = (reg & 1) ? (reg >> 1) ^ kCrc32Polynomial : reg >> 1;
        table[n] = reg;
    }
    return table;
}

}  // namespace

constinit const std::array<std::uint32_t, 256> Crc32Table = buildCrc32Table();

// The fuzz build traces every comparison for the fuzzer's coverage. The CRC's are its loop's
// own, the same for every input of a length, and tracing them took most of an input's time.
#if defined(__clang__)
#define VORLEX_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define VORLEX_UNTRACED
#endif

VORLEX_UNTRACED std::uint32_t BufCrc32(const std::uint8_t* buffer, std::uint32_t numBytes) {
    std::uint32_t reg = kCrc32Start;
    for (std::uint32_t i = 0; i < numBytes; ++i) reg = (reg >> 8) ^ Crc32Table[(buffer[i] ^ reg) & 0xFF];
    return reg;
}

}  // namespace vorlex::oprom
