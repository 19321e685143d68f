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
    const auto step = [&reg](std::uint8_t b) { reg = (reg >> 8) ^ Crc32Table[(b ^ reg) & 0xFF]; };
    // Eight bytes a round, so that the loop's own test (which the fuzz build traces) runs
    // once for eight of them; then the rest one by one.
    constexpr std::uint32_t kRound = 8;
    std::uint32_t i = 0;
    for (; numBytes - i >= kRound; i += kRound) {
        for (std::uint32_t k = 0; k < kRound; ++k) step(buffer[i + k]);  // unrolled: kRound is a constant
    }
    for (; i < numBytes; ++i) step(buffer[i]);
    return reg;
}

}  // namespace vorlex::oprom
