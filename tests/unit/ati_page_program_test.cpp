// Page programming of the parallel driver on the simulated page-write parts: the time-out
// budget and the settle count from the configuration, and what the result and the part hold
// when a page never reads back or reads back wrong once.
#include <gtest/gtest.h>

#include <algorithm>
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
constexpr std::uint64_t kNsPerMs = 1000000;
// A page that does not read back is given up after more than 91 clock units; the clock moves
// in ticks of 5 units, so one try lasts between 18 and 19 ticks of 1/18.2 s.
constexpr std::uint64_t kTryAtLeastMs = 989;
constexpr std::uint64_t kTryAtMostMs = 1044;
// A page that reads back: well under the 10 ms write cycle of the slowest part plus polling.
constexpr std::uint64_t kGoodPageAtMostMs = 15;

// Contents that differ from each other at every offset for different seeds.
Bytes pattern(std::uint32_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::uint32_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8)) ^ seed);
    return b;
}
constexpr std::uint8_t kOldSeed = 0x5A;
constexpr std::uint8_t kNewSeed = 0xC3;

struct PageCase {
    const char* name;
    const char* flash;
    std::vector<std::string> faults;
    WORD errorcount;
    WORD delaycount;
    std::uint32_t len;
    DWORD result;
    std::uint64_t programmed;  // bytes the part loaded, rewrites included
    std::uint32_t imageEnd;    // the image stands below this offset, the old contents above
    std::vector<std::uint32_t> keptOld;  // stuck offsets: still the old byte
    std::uint32_t blankFrom = 0, blankTo = 0;  // written as 0xFF by a page cycle
    unsigned failedTries = 0;
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// The budget is errorcount tries for the whole run; a page that reads back wrong once is
// polled again, not rewritten, and costs nothing.
const PageCase kPageCases[] = {
    {"whole 64K part", "AT29C512", {}, 1, 1, k64K, k64K, k64K, k64K, {}},
    {"64K image on a 128K part: upper pages skipped", "SST29EE010", {}, 1, 1, k64K, k64K, k64K, k64K, {}},
    {"page 0 never reads back, budget 1", "AT29C512", {"stuck:0x5"}, 1, 1, k64K,
     kProgramPageBudgetUsed | 0, kPage, kPage, {0x5}, 0, 0, 1},
    // 0x1A0 is in page 3: three pages done, the fourth loaded once.
    {"page 3 never reads back, budget 1", "AT29C512", {"stuck:0x1A0"}, 1, 1, k64K,
     kProgramPageBudgetUsed | 3 * kPage, 4 * kPage, 4 * kPage, {0x1A0}, 0, 0, 1},
    {"page 3 never reads back, budget 3: two rewrites", "AT29C512", {"stuck:0x1A0"}, 3, 1, k64K,
     kProgramPageBudgetUsed | 3 * kPage, 6 * kPage, 4 * kPage, {0x1A0}, 0, 0, 3},
    {"page 0x2000 reads back wrong once", "AT29C512", {"flaky-page:0x2000"}, 1, 1, k64K, k64K, k64K, k64K, {}},
    // 0x4000 is page 128: the flaky page 64 took nothing from the budget of 2.
    {"flaky page, then a page that never reads back, budget 2", "SST29EE512", {"flaky-page:0x2000", "stuck:0x4000"},
     2, 1, k64K, kProgramPageBudgetUsed | 0x4000, 0x4000 + 2 * kPage, 0x4000 + kPage, {0x4000}, 0, 0, 2},
    // Settle: delaycount clock readings of two tick reads (1 us each) after every byte. 40
    // gives 80 us between bytes, inside the 150 us byte-load limit of the AT29C512.
    {"settle 40 keeps the page loading", "AT29C512", {}, 1, 40, 0x1000, 0x1000, 0x1000, 0x1000, {}},
    // 100 gives 200 us, already between the protection sequence and the first byte: the page
    // does not follow the sequence in time, protection is on, and every byte is ignored.
    {"settle 100 outlasts the byte-load limit", "AT29C512", {}, 1, 100, 0x1000, kProgramPageBudgetUsed | 0, 0, 0, {},
     0, 0, 1},
};

class PageProgram : public ::testing::TestWithParam<PageCase> {
protected:
    ScratchDir dir;
};

TEST_P(PageProgram, ResultBudgetAndContents) {
    const PageCase& c = GetParam();
    const std::uint32_t size = std::string(c.flash).find("010") != std::string::npos ? k128K : k64K;
    const Bytes old = pattern(size, kOldSeed);
    const Bytes image = pattern(size, kNewSeed);
    ParallelBoard board({c.flash, "straight", false, c.faults}, old);
    vorlex::Run& run = board.run();
    run.config.errorcount = c.errorcount;
    run.config.delaycount = c.delaycount;

    const WORD id = RomIdentify(run, board.rom(), false);
    ASSERT_EQ(RomSize(run, id), size);
    ASSERT_EQ(RomSegSize(run, id), kPage);
    const std::uint64_t began = board.nowNs();
    EXPECT_EQ(RomProgram(run, board.rom(), image.data(), c.len, id, 0, 0), c.result);
    const std::uint64_t tookMs = (board.nowNs() - began) / kNsPerMs;

    EXPECT_EQ(board.bytesProgrammed(), c.programmed);
    EXPECT_EQ(board.chipErases(), 0u);
    Bytes expected = old;
    std::copy(image.begin(), image.begin() + c.imageEnd, expected.begin());
    for (std::uint32_t s : c.keptOld) expected[s] = old[s];
    std::fill(expected.begin() + c.blankFrom, expected.begin() + c.blankTo, 0xFF);
    EXPECT_EQ(board.contents(), expected);
    EXPECT_EQ(board.output(), "THIS IS SEGMENT PROGRAM");

    // Loading a page: per byte one write and delaycount clock readings of two tick reads.
    const std::uint64_t loadUs = kPage * (2 * std::uint64_t{c.delaycount} + 1);
    const std::uint64_t pages = (c.result & kProgramCountMask) / kPage + c.failedTries;
    EXPECT_GE(tookMs, c.failedTries * kTryAtLeastMs);
    EXPECT_LE(tookMs, c.failedTries * kTryAtMostMs + pages * (kGoodPageAtMostMs + loadUs / 1000));
}

INSTANTIATE_TEST_SUITE_P(Table, PageProgram, ::testing::ValuesIn(kPageCases),
                         [](const auto& param) {
                             std::string n;
                             for (const char* p = param.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

}  // namespace
}  // namespace vorlex::test
