// The read a graphics chip's own ROM interface makes of a serial part is a READ frame: it
// has the effects on the instructions around it that the same frame on the pins has.
#include <gtest/gtest.h>

#include <vector>

#include "flash_test_bench.h"

namespace vorlex::sim {
namespace {

using testing::PartBench;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t WREN = 0x06;
constexpr std::uint8_t WRSR = 0x01;
constexpr std::uint8_t EWSR = 0x50;
constexpr std::uint8_t AAI = 0xAF;
constexpr std::uint8_t READ = 0x03;
constexpr std::uint8_t kProtect = 0x0C;
constexpr std::uint64_t kByteProgramUs = 14;

TEST(RomInterfaceRead, StandsBetweenEwsrAndTheStatusWrite) {
    PartBench bench("SST25VF512");
    bench.frame({EWSR});
    EXPECT_EQ(bench.serial().readThroughRomInterface(0), 0xFF);
    bench.frame({WRSR, 0x00});
    EXPECT_EQ(bench.readStatus() & kProtect, kProtect);
    // Right after EWSR the status write is taken.
    bench.frame({EWSR});
    bench.frame({WRSR, 0x00});
    EXPECT_EQ(bench.readStatus() & kProtect, 0);
}

TEST(RomInterfaceRead, EndsAutoAddressIncrementAsAReadFrameDoes) {
    PartBench bench("SST25VF512");
    bench.frame({EWSR});
    bench.frame({WRSR, 0x00});
    bench.frame({WREN});
    bench.frame({AAI, 0, 0, 0, 0x11});
    bench.advanceUs(kByteProgramUs);
    EXPECT_EQ(bench.serial().readThroughRomInterface(0), 0x11);
    bench.frame({AAI, 0x22});
    bench.advanceUs(kByteProgramUs);
    EXPECT_EQ(bench.frame({READ, 0, 0, 0}, 2), (Bytes{0x11, 0xFF}));
    EXPECT_EQ(bench.readStatus(), 0);  // latch and AAI mode cleared
}

}  // namespace
}  // namespace vorlex::sim
