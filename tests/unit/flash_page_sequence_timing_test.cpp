// Page-write EEPROMs take the cycles of a command sequence as byte loads: each must come
// within the byte-load limit of the one before, or the sequence is broken and its cycles
// were plain writes. Turning protection on or off is a write with its own write cycle.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "flash_test_bench.h"

namespace vorlex::sim {
namespace {

using testing::PartBench;
using testing::kUnlock1;
using testing::kUnlock2;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kPage = 128;
constexpr std::uint32_t kTestPage = 0x400;
constexpr std::uint8_t kSdpEnable = 0xA0;
constexpr std::uint8_t kSdpDisable = 0x20;
constexpr std::uint8_t kOldByte = 0x5A;

struct SequencePart {
    const char* name;
    std::uint32_t size;
    std::uint64_t limitUs;  // byte-load limit
    std::uint64_t doneUs;   // from a byte load until its write cycle has surely ended
};

void PrintTo(const SequencePart& c, std::ostream* out) { *out << c.name; }

const std::vector<SequencePart> kParts = {
    {"SST29EE010", 0x20000, 100, 5100}, {"SST29LE010", 0x20000, 100, 5100},
    {"SST29EE512", 0x10000, 100, 5100}, {"SST29LE512", 0x10000, 100, 5100},
    {"AT29C512", 0x10000, 150, 10150},  {"AT29LV512", 0x10000, 150, 20150},
    {"W29EE011", 0x20000, 200, 10300},
};

// The enable sequence with a pause before its last cycle, then a page of 0x00.
void protectedPageAfterPause(PartBench& bench, std::uint64_t pauseUs) {
    bench.parallel().write(kUnlock1, 0xAA);
    bench.parallel().write(kUnlock2, 0x55);
    bench.advanceUs(pauseUs);
    bench.parallel().write(kUnlock1, kSdpEnable);
    for (std::uint32_t i = 0; i < kPage; ++i) bench.parallel().write(kTestPage + i, 0x00);
}

class SequenceTiming : public ::testing::TestWithParam<SequencePart> {};

TEST_P(SequenceTiming, AnEnableSequenceWithALateCycleLoadsNoPage) {
    const SequencePart& c = GetParam();
    PartBench late(c.name, {}, /*locked=*/true);
    protectedPageAfterPause(late, c.limitUs + 1);
    late.advanceUs(c.doneUs);
    EXPECT_EQ(late.contents(), Bytes(c.size, 0xFF));
    EXPECT_EQ(late.part().bytesProgrammed(), 0u);

    PartBench inTime(c.name, {}, /*locked=*/true);
    protectedPageAfterPause(inTime, c.limitUs);
    inTime.advanceUs(c.doneUs);
    EXPECT_EQ(inTime.parallel().read(kTestPage), 0x00);
    EXPECT_EQ(inTime.part().bytesProgrammed(), kPage);
}

TEST_P(SequenceTiming, AnUnprotectedPartWritesTheFirstCycleOfASequenceThatStopped) {
    const SequencePart& c = GetParam();
    PartBench bench(c.name, Bytes(c.size, 0x00));
    bench.parallel().write(kUnlock1, 0xAA);
    bench.advanceUs(c.limitUs + 1);
    bench.parallel().write(kUnlock2, 0x55);  // the write cycle of the first has begun
    bench.advanceUs(c.doneUs);
    EXPECT_EQ(bench.parallel().read(kUnlock1), 0xAA);
    EXPECT_EQ(bench.parallel().read(kUnlock2), 0x00);  // came while the part was busy
}

// After a protection command with no page, the write cycle runs once the load window has
// closed: reads give status and writes are ignored until it ends.
void expectWriteCycleWithoutAPage(PartBench& bench, const SequencePart& c) {
    bench.advanceUs(c.limitUs + 1);
    EXPECT_NE(bench.parallel().read(kTestPage), kOldByte);
    EXPECT_NE(bench.parallel().read(kTestPage), kOldByte);
    bench.parallel().write(kTestPage, 0x00);  // ignored: the part is busy
    bench.advanceUs(c.doneUs);
    EXPECT_EQ(bench.parallel().read(kTestPage), kOldByte);
}

TEST_P(SequenceTiming, EnablingProtectionWithoutAPageStillRunsTheWriteCycle) {
    const SequencePart& c = GetParam();
    PartBench bench(c.name, Bytes(c.size, kOldByte));
    bench.command(kSdpEnable);
    expectWriteCycleWithoutAPage(bench, c);
    bench.parallel().write(kTestPage, 0x00);  // protection is on
    bench.advanceUs(c.doneUs);
    EXPECT_EQ(bench.contents(), Bytes(c.size, kOldByte));
}

TEST_P(SequenceTiming, DisablingProtectionWithoutAPageStillRunsTheWriteCycle) {
    const SequencePart& c = GetParam();
    PartBench bench(c.name, Bytes(c.size, kOldByte), /*locked=*/true);
    bench.sixCycleCommand(kSdpDisable);
    expectWriteCycleWithoutAPage(bench, c);
    bench.parallel().write(kTestPage, 0x00);  // protection is off
    bench.advanceUs(c.doneUs);
    EXPECT_EQ(bench.parallel().read(kTestPage), 0x00);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, SequenceTiming, ::testing::ValuesIn(kParts),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vorlex::sim
