// The parallel page-write EEPROMs with software data protection.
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

// Drives parallel EEPROMs one bus write at a time and checks protection, page loads, the write
// cycle, chip erase and injected faults. The PagePart tests run once for each row of kPageParts,
// and the row's times decide how far they move the bench clock. The usual path is a command
// sequence, byte loads into one page, an idle time that starts the write cycle, and then reads of
// the cells. Until that cycle ends a read returns status instead of data, so the order of clock
// steps and reads matters. Each test builds its own bench and shares no state.
constexpr std::uint8_t kDq7 = 0x80;
// Flips from one read to the next while the part is busy, so it takes a pair of reads to see it.
constexpr std::uint8_t kDq6 = 0x40;
constexpr std::uint8_t kSdpEnable = 0xA0;
constexpr std::uint32_t kPage = 128;

struct PagePartCase {
    const char* name;
    std::uint32_t size;
    std::uint64_t cycleUs;
    std::uint64_t limitUs;      // byte-load limit
    std::uint64_t startIdleUs;  // idle time after which the write cycle starts
};

// GoogleTest finds this through the namespace of its argument and prints the part name instead of
// the bytes of the struct.
void PrintTo(const PagePartCase& c, std::ostream* out) { *out << c.name; }

// W29EE011 is the row where the two idle times differ: from 200 to 300 microseconds after a load
// it takes no more bytes, yet its write cycle has not started.
const std::vector<PagePartCase> kPageParts = {
    {"SST29EE010", 0x20000, 5000, 100, 100}, {"SST29LE010", 0x20000, 5000, 100, 100},
    {"SST29EE512", 0x10000, 5000, 100, 100}, {"SST29LE512", 0x10000, 5000, 100, 100},
    {"AT29C512", 0x10000, 10000, 150, 150},  {"AT29LV512", 0x10000, 20000, 150, 150},
    {"W29EE011", 0x20000, 10000, 200, 300},
};

class PagePart : public ::testing::TestWithParam<PagePartCase> {};

TEST_P(PagePart, ProtectedPageWriteReplacesThePageAndPollsUntilTheCycleEnds) {
    const PagePartCase& c = GetParam();
    PartBench bench(c.name, Bytes(c.size, 0x00));
    const std::uint32_t page = 0x200;
    bench.command(kSdpEnable);
    // Half a page, one byte a microsecond; the last byte loaded is 0x3F (bit 7 clear).
    for (std::uint32_t i = 0; i < kPage / 2; ++i) {
        bench.parallel().write(page + i, static_cast<std::uint8_t>(0xC0 | i));
        bench.advanceUs(1);
        const std::uint8_t status = bench.parallel().read(page);
        // The loaded values run from 0xC0 to 0xFF, all with bit 7 set, so the complement in the
        // status has bit 7 clear.
        EXPECT_EQ(status & kDq7, (~(0xC0 | i)) & kDq7);
    }
    // The loop advances once more after its last write, so that load is one microsecond old. The
    // cycle is timed from it.
    const std::uint64_t lastLoad = bench.nowUs() - 1;
    const std::uint8_t a = bench.parallel().read(0);
    const std::uint8_t b = bench.parallel().read(0);
    EXPECT_EQ((a ^ b) & kDq6, kDq6);

    // Stops one microsecond before the end, for SST29EE010 at 100 + 5000 - 1 = 5099 after the last
    // load.
    bench.advanceUs(lastLoad + c.startIdleUs + c.cycleUs - 1 - bench.nowUs());
    // Still status: bit 7 is clear there, while the new cell value 0xC0 has it set.
    EXPECT_NE(bench.parallel().read(page), 0xC0);
    bench.advanceUs(1);
    for (std::uint32_t i = 0; i < kPage; ++i)
        EXPECT_EQ(bench.parallel().read(page + i), i < kPage / 2 ? (0xC0 | i) : 0xFF) << i;
    EXPECT_EQ(bench.parallel().read(page - 1), 0x00);
    EXPECT_EQ(bench.parallel().read(page + kPage), 0x00);
    // Counts the 64 loaded bytes, not the 64 others that the cycle turned to 0xFF.
    EXPECT_EQ(bench.part().bytesProgrammed(), kPage / 2);
}

TEST_P(PagePart, ByteLateAfterTheLoadLimitIsNotPartOfThePage) {
    const PagePartCase& c = GetParam();
    PartBench bench(c.name);
    bench.command(kSdpEnable);
    bench.parallel().write(0x400, 0x01);
    // The limit runs from the latest load, not from the start of the page.
    bench.advanceUs(c.limitUs);  // just in time
    bench.parallel().write(0x401, 0x02);
    bench.advanceUs(c.limitUs + 1);  // too late: the cycle has begun or is about to
    bench.parallel().write(0x402, 0x03);
    bench.advanceUs(c.startIdleUs + c.cycleUs);
    EXPECT_EQ(bench.parallel().read(0x400), 0x01);
    EXPECT_EQ(bench.parallel().read(0x401), 0x02);
    EXPECT_EQ(bench.parallel().read(0x402), 0xFF);
}

TEST_P(PagePart, WriteOutsideThePageBeingLoadedIsIgnored) {
    const PagePartCase& c = GetParam();
    PartBench bench(c.name);
    bench.command(kSdpEnable);
    // The first load fixes the page, here 0x880 to 0x8FF.
    bench.parallel().write(0x880, 0x11);
    bench.parallel().write(0x87F, 0x22);  // the page before
    bench.parallel().write(0x900, 0x33);  // the page after
    // Still taken: the two stray writes neither end the load nor move it to another page.
    bench.parallel().write(0x881, 0x44);
    bench.advanceUs(c.startIdleUs + c.cycleUs);
    EXPECT_EQ(bench.parallel().read(0x880), 0x11);
    EXPECT_EQ(bench.parallel().read(0x881), 0x44);
    EXPECT_EQ(bench.parallel().read(0x87F), 0xFF);
    EXPECT_EQ(bench.parallel().read(0x900), 0xFF);
}

TEST_P(PagePart, LockedPartIgnoresPlainWritesUntilProtectionIsDisabled) {
    const PagePartCase& c = GetParam();
    PartBench bench(c.name, Bytes(c.size, 0x5A), /*locked=*/true);
    for (std::uint32_t i = 0; i < 0x300; i += 3) bench.parallel().write(i, 0xA5);
    EXPECT_EQ(bench.parallel().read(0), 0x5A);  // no load began: no status either
    bench.advanceUs(c.startIdleUs + c.cycleUs);
    EXPECT_EQ(bench.contents(), Bytes(c.size, 0x5A));

    bench.sixCycleCommand(0x20);  // protection off
    // Follows the command without a pause, so it falls into the open load window. After a longer
    // wait the part would be busy and ignore it.
    bench.parallel().write(0x10, 0xA5);
    bench.advanceUs(c.startIdleUs + c.cycleUs);
    EXPECT_EQ(bench.parallel().read(0x10), 0xA5);
    EXPECT_EQ(bench.parallel().read(0x11), 0xFF);  // the rest of the page
    EXPECT_EQ(bench.parallel().read(0x80), 0x5A);
}

TEST_P(PagePart, UnprotectedPartLoadsPlainWritesUntilAProtectedWriteTurnsProtectionOn) {
    const PagePartCase& c = GetParam();
    PartBench bench(c.name, Bytes(c.size, 0x5A));
    bench.parallel().write(0x100, 0x00);
    bench.advanceUs(c.startIdleUs + c.cycleUs);
    EXPECT_EQ(bench.parallel().read(0x100), 0x00);
    EXPECT_EQ(bench.parallel().read(0x101), 0xFF);

    bench.command(kSdpEnable);
    bench.parallel().write(0x200, 0x01);
    bench.advanceUs(c.startIdleUs + c.cycleUs);
    // Protection outlasts the write cycle that turned it on, so the kind of write that worked at
    // 0x100 now leaves 0x5A.
    bench.parallel().write(0x300, 0x02);  // protection is on now
    bench.advanceUs(c.startIdleUs + c.cycleUs);
    EXPECT_EQ(bench.parallel().read(0x200), 0x01);
    EXPECT_EQ(bench.parallel().read(0x300), 0x5A);
}

TEST_P(PagePart, CommandSequencesAreNeverLoadedAsData) {
    const PagePartCase& c = GetParam();
    Bytes image(c.size);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13);
    PartBench bench(c.name, image);  // protection off
    // With protection off, an identification cycle taken as data would start a page write and
    // spoil the image compared below.
    EXPECT_EQ(bench.softwareId(), findPart(c.name)->device << 8 | findPart(c.name)->maker);
    bench.sixCycleCommand(0x20);
    bench.advanceUs(c.startIdleUs + c.cycleUs);
    EXPECT_EQ(bench.parallel().read(kUnlock1), image[kUnlock1]);
    EXPECT_EQ(bench.contents(), image);
}

TEST_P(PagePart, ABrokenSequenceWithProtectionOffWasPlainData) {
    const PagePartCase& c = GetParam();
    PartBench bench(c.name, Bytes(c.size, 0x00));
    bench.parallel().write(kUnlock1, 0xAA);
    // The write before this one could open a command. Only when this one does not fit the sequence
    // is it plain data, and then both bytes must be stored.
    bench.parallel().write(kUnlock1 + 1, 0x11);
    bench.advanceUs(c.startIdleUs + c.cycleUs);
    EXPECT_EQ(bench.parallel().read(kUnlock1), 0xAA);
    EXPECT_EQ(bench.parallel().read(kUnlock1 + 1), 0x11);
    EXPECT_EQ(bench.parallel().read(kUnlock1 + 2), 0xFF);
    EXPECT_EQ(bench.part().bytesProgrammed(), 2u);
}

TEST_P(PagePart, ProgramsAFullImageTheWayTheProgramsDo) {
    const PagePartCase& c = GetParam();
    Bytes image(c.size);
    // The shift binds before the exclusive or, which mixes the page number into each byte: page 0
    // starts with 0x00, page 1 with 0x01 ^ 0x80 = 0x81.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i >> 7 ^ i);
    PartBench bench(c.name, Bytes(c.size, 0x00), /*locked=*/true);
    for (std::uint32_t page = 0; page < c.size; page += kPage) {
        bench.command(kSdpEnable);
        for (std::uint32_t i = 0; i < kPage; ++i) {
            bench.parallel().write(page + i, image[page + i]);
            bench.machine().clock().advance(200);  // back to back, one posted write each
        }
        // Poll the last byte until it reads back, a little at a time.
        int polls = 0;
        // Bit 7 of the status is the complement of the last byte loaded, which is the byte polled
        // here, so a busy read cannot match. The slowest part, AT29LV512, needs about 20150
        // microseconds or 104 polls; the cap turns a hang into a failure.
        while (bench.parallel().read(page + kPage - 1) != image[page + kPage - 1] && polls < 1000) {
            bench.advanceUs(195);
            ++polls;
        }
        ASSERT_LT(polls, 1000) << page;
    }
    EXPECT_EQ(bench.contents(), image);
    EXPECT_EQ(bench.part().bytesProgrammed(), c.size);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, PagePart, ::testing::ValuesIn(kPageParts),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PageEepromErase, W29EE011ErasesTheChipInFiftyMilliseconds) {
    PartBench bench("W29EE011", Bytes(0x20000, 0x00));
    bench.sixCycleCommand(0x10);
    EXPECT_NE(bench.trace().find("erase 0 W29EE011\n"), std::string::npos);
    // An erased byte is 0xFF, so its complement shows bit 7 clear while the erase runs.
    EXPECT_EQ(bench.parallel().read(0) & kDq7, 0);
    bench.advanceUs(49'999);
    EXPECT_NE(bench.parallel().read(0), 0xFF);
    bench.advanceUs(1);
    EXPECT_EQ(bench.contents(), Bytes(0x20000, 0xFF));
    EXPECT_EQ(bench.part().chipErases(), 1u);
}

TEST(PageEepromErase, PartsWithoutAChipEraseIgnoreTheSequence) {
    // Locked, so that the six cycles are not loaded as plain data either.
    PartBench bench("AT29C512", Bytes(0x10000, 0x00), /*locked=*/true);
    bench.sixCycleCommand(0x10);
    bench.advanceUs(100'000);
    EXPECT_EQ(bench.contents(), Bytes(0x10000, 0x00));
    EXPECT_EQ(bench.part().chipErases(), 0u);
    EXPECT_EQ(bench.trace().find("erase"), std::string::npos);
}

TEST(PageEepromFaults, StuckByteAndFlakyPage) {
    PartBench bench("SST29EE010", Bytes(0x20000, 0x00), true, {"stuck:0x105", "flaky-page:0x17F"});
    bench.command(kSdpEnable);
    for (std::uint32_t i = 0; i < kPage; ++i) bench.parallel().write(0x100 + i, 0x77);
    bench.advanceUs(100 + 5000);
    // Has to be the first read after the cycle, because the fault spoils one read only.
    EXPECT_NE(bench.parallel().read(0x17F), 0x77);  // once wrong
    EXPECT_EQ(bench.parallel().read(0x17F), 0x77);
    EXPECT_EQ(bench.parallel().read(0x105), 0x00);
    EXPECT_EQ(bench.parallel().read(0x104), 0x77);
}

TEST(PageEepromFaults, EraseThatHangsStaysBusy) {
    PartBench bench("W29EE011", {}, false, {"erase-hangs"});
    bench.sixCycleCommand(0x10);
    bench.advanceUs(600'000'000);
    // Each read flips bit 6 while busy, so the two differ whichever is evaluated first.
    EXPECT_NE(bench.parallel().read(0) & kDq6, bench.parallel().read(0) & kDq6);
}

}  // namespace
}  // namespace vorlex::sim
