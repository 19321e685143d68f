// What each part family holds when the power goes while it erases or programs: the
// operation as far as it had gone, never finished, no bit back from 0 to 1 without an erase.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "flash_test_bench.h"

namespace vorlex::sim {
namespace {

using testing::PartBench;
using Bytes = std::vector<std::uint8_t>;

// A pattern with no erased byte in it, so every cell an erase reaches shows.
Bytes unerasedPattern(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8)) % 0xFF);
    return b;
}

Bytes spiAddress(std::uint32_t a) {
    return {static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)};
}

constexpr std::uint8_t kWriteEnable = 0x06;
constexpr std::uint8_t kSpiPageProgram = 0x02;

// --- erase -------------------------------------------------------------------------------

struct EraseCase {
    const char* part;
    std::uint64_t eraseUs;
    std::function<void(PartBench&)> startErase;
};

void PrintTo(const EraseCase& c, std::ostream* out) { *out << c.part; }

void parallelChipErase(PartBench& bench) { bench.sixCycleCommand(0x10); }  // AA 55 80 AA 55 10
void spiChipErase(PartBench& bench) {
    bench.frame({kWriteEnable});
    bench.frame({bench.part().spec().chipEraseOpcode});
}
// The SST45LF010's erase frame: 0x60, three address bytes, the 0xD0 confirm, a trailer.
void sst45ChipErase(PartBench& bench) { bench.frame({0x60, 0x00, 0x00, 0x00, 0xD0, 0x00}); }

const std::vector<EraseCase> kEraseCases = {
    {"SST39SF010", 70'000, parallelChipErase},   // byte-program parallel part
    {"AM29LV010", 1'000'000, parallelChipErase},
    {"W29EE011", 50'000, parallelChipErase},     // page-write EEPROM
    {"AT25F512", 2'000'000, spiChipErase},       // serial
    {"PM25LV010", 40'000, spiChipErase},
    {"SST45LF010", 70'000, sst45ChipErase},
};

class EraseCut : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EraseCut, ReachedCellsAreErasedTheRestAsBeforeAndTheEndIsTheWholeErase) {
    const EraseCase& c = GetParam();
    const std::uint32_t size = findPart(c.part)->size;
    const Bytes before = unerasedPattern(size);
    PartBench bench(c.part, before);
    c.startErase(bench);
    ASSERT_EQ(bench.part().chipErases(), 1u);

    // A quarter of the way: the first quarter of the array erased, nothing else changed.
    bench.advanceUs(c.eraseUs / 4);
    const Bytes quarter = bench.part().heldAtPowerCut();
    ASSERT_EQ(quarter.size(), size);
    EXPECT_EQ(Bytes(quarter.begin(), quarter.begin() + size / 4), Bytes(size / 4, 0xFF));
    EXPECT_EQ(Bytes(quarter.begin() + size / 4, quarter.end()), Bytes(before.begin() + size / 4, before.end()));

    // One microsecond before the end: still not the finished erase.
    bench.advanceUs(c.eraseUs - c.eraseUs / 4 - 1);
    const Bytes late = bench.part().heldAtPowerCut();
    EXPECT_NE(late, Bytes(size, 0xFF));
    EXPECT_EQ(late.back(), before.back());

    bench.advanceUs(1);
    EXPECT_EQ(bench.part().heldAtPowerCut(), Bytes(size, 0xFF));
    // Asking changed nothing the part does.
    EXPECT_EQ(bench.contents(), Bytes(size, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Families, EraseCut, ::testing::ValuesIn(kEraseCases),
                         [](const auto& instance) { return std::string(instance.param.part); });

TEST(EraseCut, AnEraseThatHangsLeavesTheCellsAsTheyWere) {
    const Bytes before = unerasedPattern(0x20000);
    PartBench bench("SST39SF010", before, false, {"erase-hangs"});
    parallelChipErase(bench);
    bench.advanceUs(1'000'000);
    EXPECT_EQ(bench.part().heldAtPowerCut(), before);
}

// --- byte program --------------------------------------------------------------------------

struct ByteCase {
    std::uint8_t before;
    std::uint8_t datum;
    std::uint8_t atCut;  // the lower half of the bits going 1 -> 0 done
};

// 0xFF -> 0x00: eight bits fall, bits 0..3 done. 0xF3 -> 0x30: bits 0, 1, 6, 7 fall, 0 and 1
// done. 0x0F <- 0xF0: the datum's 1 bits cannot rise; bits 0..3 fall, 0 and 1 done.
// 0xFE -> 0xFC: one bit falls, none of it done.
const std::vector<ByteCase> kByteCases = {
    {0xFF, 0x00, 0xF0}, {0xF3, 0x30, 0xF0}, {0x0F, 0xF0, 0x0C}, {0xFE, 0xFC, 0xFE},
};

struct ByteProgramPart {
    const char* part;
    std::uint64_t programUs;
    std::function<void(PartBench&, std::uint32_t, std::uint8_t)> program;
};

void PrintTo(const ByteProgramPart& c, std::ostream* out) { *out << c.part; }

void parallelProgram(PartBench& bench, std::uint32_t address, std::uint8_t datum) {
    bench.command(0xA0);  // byte program: the next write is the datum
    bench.parallel().write(address, datum);
}
// The SST45LF010's byte program frame: 0x10, three address bytes, the datum, a trailer.
void sst45Program(PartBench& bench, std::uint32_t address, std::uint8_t datum) {
    Bytes frame{0x10};
    for (std::uint8_t b : spiAddress(address)) frame.push_back(b);
    frame.push_back(datum);
    frame.push_back(0x00);
    bench.frame(frame);
}

const std::vector<ByteProgramPart> kByteProgramParts = {
    {"SST39SF010", 14, parallelProgram},
    {"AT49F010", 50, parallelProgram},
    {"SST45LF010", 14, sst45Program},
};

class ByteProgramCut : public ::testing::TestWithParam<ByteProgramPart> {};

TEST_P(ByteProgramCut, TheByteIsPartlyProgrammedAndNoOtherCellChanges) {
    const ByteProgramPart& c = GetParam();
    const std::uint32_t size = findPart(c.part)->size;
    constexpr std::uint32_t kAddress = 0x1234;
    for (const ByteCase& b : kByteCases) {
        SCOPED_TRACE(format("0x%02x programmed with 0x%02x", b.before, b.datum));
        Bytes before = unerasedPattern(size);
        before[kAddress] = b.before;
        PartBench bench(c.part, before);
        c.program(bench, kAddress, b.datum);
        ASSERT_EQ(bench.part().bytesProgrammed(), 1u);

        bench.advanceUs(c.programUs / 2);
        Bytes held = bench.part().heldAtPowerCut();
        EXPECT_EQ(held[kAddress], b.atCut);
        EXPECT_EQ(held[kAddress] & ~b.before, 0) << "a bit rose without an erase";
        held[kAddress] = b.before;
        EXPECT_EQ(held, before);

        bench.advanceUs(c.programUs - c.programUs / 2);
        EXPECT_EQ(bench.part().heldAtPowerCut()[kAddress], b.before & b.datum);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, ByteProgramCut, ::testing::ValuesIn(kByteProgramParts),
                         [](const auto& instance) { return std::string(instance.param.part); });

// --- pages in flight ---------------------------------------------------------------------

// A serial page program goes through the page in order: the bytes before the half-way point
// programmed, the one there half, the rest (loaded or not) as they were.
TEST(SerialPageCut, APageProgramInFlightLeavesThePagePartlyProgrammed) {
    // AT25F512: 128-byte pages, 60 us a byte; ICE25P05 replaces its bytes (no half byte).
    struct Case {
        const char* part;
        std::uint32_t page;
        std::uint64_t busyUs;  // for a whole page
        std::uint8_t halfByte;
    };
    for (const Case& c : {Case{"AT25F512", 128, 128 * 60, 0xF0}, Case{"ICE25P05", 256, 2000, 0xFF}}) {
        SCOPED_TRACE(c.part);
        PartBench bench(c.part, Bytes(findPart(c.part)->size, 0xFF));
        constexpr std::uint32_t kStart = 0x400;
        // The instruction, the address, then the page's bytes, all 0x00.
        const Bytes address = spiAddress(kStart);
        Bytes frame(1 + address.size() + c.page, 0x00);
        frame[0] = kSpiPageProgram;
        std::copy(address.begin(), address.end(), frame.begin() + 1);
        bench.frame({kWriteEnable});
        bench.frame(frame);

        bench.advanceUs(c.busyUs / 2);
        const Bytes held = bench.part().heldAtPowerCut();
        for (std::uint32_t i = 0; i < c.page; ++i) {
            const std::uint8_t want = i < c.page / 2 ? 0x00 : i == c.page / 2 ? c.halfByte : 0xFF;
            ASSERT_EQ(held[kStart + i], want) << "page byte " << i;
        }
        EXPECT_EQ(held[kStart - 1], 0xFF);
        EXPECT_EQ(held[kStart + c.page], 0xFF);

        bench.advanceUs(c.busyUs - c.busyUs / 2);
        EXPECT_EQ(bench.part().heldAtPowerCut(), bench.contents());
        EXPECT_EQ(bench.contents()[kStart + c.page - 1], 0x00);
    }
}

// A page EEPROM takes the loaded page into its cells only in the write cycle's program
// time: a cut while bytes are loaded leaves the page as it was; half-way through the cycle
// the first half of the page is written.
TEST(PageEepromCut, APageWriteInFlightLeavesThePagePartlyWritten) {
    // AT29C512: a 150 us idle time after the last load, then a 10 ms write cycle.
    constexpr std::uint64_t kIdleUs = 150;
    constexpr std::uint64_t kCycleUs = 10'000;
    constexpr std::uint32_t kPage = 128;
    constexpr std::uint32_t kStart = 0x200;
    const Bytes before = unerasedPattern(0x10000);
    PartBench bench("AT29C512", before);
    const auto loaded = [](std::uint32_t i) { return static_cast<std::uint8_t>(0xC0 | (i & 0x3F)); };
    for (std::uint32_t i = 0; i < kPage; ++i) bench.parallel().write(kStart + i, loaded(i));
    EXPECT_EQ(bench.part().heldAtPowerCut(), before);

    bench.advanceUs(kIdleUs + kCycleUs / 2);
    const Bytes held = bench.part().heldAtPowerCut();
    for (std::uint32_t i = 0; i < kPage; ++i)
        ASSERT_EQ(held[kStart + i], i < kPage / 2 ? loaded(i) : before[kStart + i]) << "page byte " << i;
    Bytes outside = held;
    std::copy(before.begin() + kStart, before.begin() + kStart + kPage, outside.begin() + kStart);
    EXPECT_EQ(outside, before);

    bench.advanceUs(kCycleUs - kCycleUs / 2);
    EXPECT_EQ(bench.part().heldAtPowerCut(), bench.contents());
    EXPECT_EQ(bench.contents()[kStart + kPage - 1], loaded(kPage - 1));
}

}  // namespace
}  // namespace vorlex::sim
