// The CRC-32 and the byte sum run their loops without the sanitizers' per-byte checks and
// check their range once instead: a read past the buffer is still reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "oprom/checked_range.h"
#include "oprom/checksum.h"
#include "oprom/crc32.h"

namespace vorlex::oprom {
namespace {

struct Loop {
    const char* name;
    std::function<std::uint32_t(const std::uint8_t*, std::size_t)> run;
};

const Loop kLoops[] = {
    {"CRC-32", [](const std::uint8_t* b, std::size_t n) { return BufCrc32(b, static_cast<std::uint32_t>(n)); }},
    {"byte sum", [](const std::uint8_t* b, std::size_t n) { return sumOfBytes(b, n); }},
};

TEST(CheckedRange, ReadsPastTheBufferAreReported) {
#ifndef VORLEX_ADDRESS_CHECKS
    GTEST_SKIP() << "only the address sanitizer build checks reads";
#else
    for (const Loop& loop : kLoops) {
        // Lengths around the CRC's eight-byte rounds: the fault lies in the round or the tail.
        for (std::size_t size : {std::size_t{1}, std::size_t{8}, std::size_t{13}, std::size_t{4096}}) {
            const std::vector<std::uint8_t> bytes(size, 0x5A);
            (void)loop.run(bytes.data(), bytes.size());  // the whole buffer is fine
            EXPECT_DEATH((void)loop.run(bytes.data(), bytes.size() + 1), "heap-buffer-overflow")
                << loop.name << " over " << size << " bytes and one more";
        }
        const std::vector<std::uint8_t> bytes(64, 0x5A);
        EXPECT_DEATH((void)loop.run(bytes.data() + 32, 64), "heap-buffer-overflow") << loop.name << " from the middle";
    }
#endif
}

}  // namespace
}  // namespace vorlex::oprom
