// The fast mode's waits on the parallel parts: a byte, a page or an erase that never
// completes is given up once the part's datasheet maximum has passed (the default
// algorithm's own time-out where the datasheet gives none), never before it, and with the
// same result as without the fast mode.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ati/rom_driver.h"
#include "ati/rom_identify.h"
#include "parallel_board.h"

namespace vorlex::test {
namespace {

constexpr std::uint32_t k64K = 0x10000;
constexpr std::uint32_t k128K = 0x20000;
constexpr std::uint32_t kPage = 128;
constexpr std::uint64_t kNsPerUs = 1000;

enum class Job { Byte, Page, Erase };

struct FastCase {
    const char* name;
    const char* flash;
    std::string fault;
    Job job;
    DWORD result;
    std::uint64_t atLeastUs;  // the bound the wait holds
    std::uint64_t atMostUs;   // what the polls after it and the job's own accesses may add
};
void PrintTo(const FastCase& c, std::ostream* os) { *os << c.name; }

const FastCase kCases[] = {
    // SST39VF512: a byte takes 20 us at most; the default gives it about 15 ms.
    {"byte never taken, datasheet maximum", "SST39VF512", "stuck:0x0", Job::Byte, kProgramByteFailed | 0, 20, 100},
    // AT49F512: no byte maximum, so the default's settle and 1000 units of 15 us.
    {"byte never taken, no maximum", "AT49F512", "stuck:0x0", Job::Byte, kProgramByteFailed | 0, 15045, 15200},
    // AT29C512: the write cycle ends at most 10 ms after the 150 us byte-load time.
    {"page never written, datasheet maximum", "AT29C512", "stuck:0x5", Job::Page, kProgramPageBudgetUsed | 0, 10150,
     10600},
    // SST39VF512: the chip erase takes 100 ms at most.
    {"erase never ends, datasheet maximum", "SST39VF512", "erase-hangs", Job::Erase, kProgramEraseTimeout, 100000,
     101000},
    // AM29LV010: no erase maximum, so the default's first 500 ms and its 10 s.
    {"erase never ends, no maximum", "AM29LV010", "erase-hangs", Job::Erase, kProgramEraseTimeout, 10500000,
     10510000},
};

class FastParallelWaits : public ::testing::TestWithParam<FastCase> {
protected:
    ScratchDir dir;
};

TEST_P(FastParallelWaits, GiveUpAfterTheBoundWithTheDefaultsResult) {
    const FastCase& c = GetParam();
    const std::uint32_t size = std::string(c.flash).find("010") != std::string::npos ? k128K : k64K;
    // The byte job runs on an erased part (no erase of its own); the image differs from it
    // at offset 0.
    const Bytes old(size, 0xFF);
    const Bytes image(size, 0x00);
    ParallelBoard board({c.flash, "straight", false, {c.fault}}, old);
    board.setFastMode(true);
    vorlex::Run& run = board.run();
    const WORD id = RomIdentify(run, board.rom(), false);
    ASSERT_EQ(RomSize(run, id), size);

    const std::uint64_t began = board.nowNs();
    DWORD result = 0;
    switch (c.job) {
    case Job::Byte: result = ByteProgramRange(run, board.rom(), image.data(), 0, 1, id); break;
    case Job::Page: result = SegProgram(run, board.rom(), image.data(), kPage, size, kPage, false, id); break;
    case Job::Erase: result = ByteProgram(run, board.rom(), image.data(), size, id, 0); break;
    }
    const std::uint64_t tookUs = (board.nowNs() - began) / kNsPerUs;
    EXPECT_EQ(result, c.result);
    EXPECT_GE(tookUs, c.atLeastUs);
    EXPECT_LE(tookUs, c.atMostUs);
}

INSTANTIATE_TEST_SUITE_P(Table, FastParallelWaits, ::testing::ValuesIn(kCases), [](const auto& param) {
    std::string n;
    for (const char* p = param.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// The A290011 is never asked for its identifier after its erase: the fast mode waits for its
// toggle bit instead of the fixed ten seconds, prints the same dots, and programs the image
// once the erase has ended; an erase that never ends is waited out for as long as the fixed
// wait, and programming then fails as it does without the fast mode.
TEST(FastAmicErase, SameDotsAfterTheToggleBitInsteadOfTheFixedWait) {
    constexpr std::uint64_t kNsPerS = 1000000000;
    constexpr std::uint64_t kPreWaitNs = 3 * kNsPerS;   // the three seconds before the command
    constexpr std::uint64_t kEraseNs = 2 * kNsPerS;     // the part's erase in the simulator
    constexpr std::uint64_t kFixedEraseNs = 10 * kNsPerS;
    // Never what the part reads while it erases (0x00 or 0x40, its toggle bit), so no byte
    // passes for programmed while the erase runs.
    const Bytes image(k128K, 0x55);
    for (const bool hangs : {false, true}) {
        SCOPED_TRACE(hangs ? "erase hangs" : "erase ends");
        ScratchDir dir;
        ParallelBoard board({"A290011", "straight", false, hangs ? std::vector<std::string>{"erase-hangs"}
                                                                  : std::vector<std::string>{}},
                            Bytes(k128K, 0xFF));
        board.setFastMode(true);
        vorlex::Run& run = board.run();
        const WORD id = RomIdentify(run, board.rom(), false);
        ASSERT_EQ(id, 0xA137);
        const std::uint64_t began = board.nowNs();
        const DWORD result = ByteProgram(run, board.rom(), image.data(), k64K, id, 0);
        const std::uint64_t took = board.nowNs() - began;
        EXPECT_EQ(board.output(), "Please wait ..........\n");
        if (hangs) {
            EXPECT_EQ(result, kProgramByteFailed | 0);
            EXPECT_GE(took, kPreWaitNs + kFixedEraseNs);
        } else {
            EXPECT_EQ(result, k64K);
            EXPECT_EQ(RomCompare(board.rom(), image.data(), k64K), k64K);
            EXPECT_GE(took, kPreWaitNs + kEraseNs);
            EXPECT_LT(took, kPreWaitNs + kFixedEraseNs);
        }
    }
}

}  // namespace
}  // namespace vorlex::test
