// The parallel parts that program a byte at a time after a chip erase.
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

// Data polling bit: while busy it reads as the complement of bit 7 of the final value, so 0 during
// an erase, which ends in 0xFF.
constexpr std::uint8_t kDq7 = 0x80;
// Toggle bit: it flips from one read to the next while the part is busy, so two reads are needed
// to see it.
constexpr std::uint8_t kDq6 = 0x40;
// Command byte of the third cycle; the write that follows carries the address and the datum.
constexpr std::uint8_t kProgram = 0xA0;

// Folding in i >> 8 makes neighbouring 256-byte blocks differ: offset 0 holds 0x5A, offset 1 holds
// 0x5B and offset 0x100 holds 0x5B. Only the low 8 bits survive the cast, so the second 64 KiB
// repeat the first. Each block contains 0xFF exactly once, in the first one at offset 0xA5.
Bytes pattern(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i ^ (i >> 8) ^ 0x5A);
    return b;
}

// Both times are exact limits: the tests expect busy status one microsecond before them and array
// data once they are reached.
struct BytePartCase {
    const char* name;
    std::uint64_t programUs;
    std::uint64_t eraseUs;
    std::uint32_t decodeMask;  // the address bits compared with the unlock addresses
};

void PrintTo(const BytePartCase& c, std::ostream* out) { *out << c.name; }

const std::vector<BytePartCase> kByteParts = {
    {"SST39SF010", 14, 70'000, 0x7FFF},     {"SST39VF512", 14, 70'000, 0x7FFF},
    {"SST39VF010", 14, 70'000, 0x7FFF},     {"AT49F512", 10, 10'000'000, 0x7FFF},
    {"AT49F010", 50, 10'000'000, 0x7FFF},   {"AT49F001", 50, 10'000'000, 0x7FFF},
    {"AT49F001T", 50, 10'000'000, 0x7FFF},  {"AM29LV010", 9, 1'000'000, 0x7FF},
    {"AM29LV001T", 9, 1'000'000, 0x7FF},    {"AM29LV001B", 9, 1'000'000, 0x7FF},
    {"W39L010", 20, 100'000, 0x7FFF},       {"PM39LV010", 20, 100'000, 0x7FFF},
    {"A290011", 35, 2'000'000, 0x7FFF},
};

class BytePart : public ::testing::TestWithParam<BytePartCase> {};

TEST_P(BytePart, ChipEraseIsBusyForItsTimeWithDataPollingThenReadsErased) {
    const BytePartCase& c = GetParam();
    PartBench bench(c.name, pattern(findPart(c.name)->size));
    bench.sixCycleCommand(0x10);
    // The closing newline matters: without it a search for AT49F001 would also match a line for
    // AT49F001T.
    EXPECT_NE(bench.trace().find("erase 0 " + std::string(c.name) + "\n"), std::string::npos);
    // The erase is counted and traced when the command is accepted, before its busy time has run.
    EXPECT_EQ(bench.part().chipErases(), 1u);

    // DQ7 reads 0 while erasing and DQ6 toggles from one read to the next.
    const std::uint8_t first = bench.parallel().read(0x100);
    const std::uint8_t second = bench.parallel().read(0x100);
    EXPECT_EQ(first & kDq7, 0);
    EXPECT_EQ((first ^ second) & kDq6, kDq6);

    // For SST39SF010 this stops at 69,999 of 70,000 µs. DQ7 is still 0 there, so the status cannot
    // be mistaken for the erased 0xFF.
    bench.advanceUs(c.eraseUs - 1);
    EXPECT_NE(bench.parallel().read(0x100), 0xFF);
    bench.advanceUs(1);
    EXPECT_EQ(bench.parallel().read(0x100), 0xFF);
    EXPECT_EQ(bench.contents(), Bytes(bench.contents().size(), 0xFF));
}

TEST_P(BytePart, ByteProgramPollsWithTheDatumsComplementThenHoldsIt) {
    const BytePartCase& c = GetParam();
    PartBench bench(c.name);
    bench.command(kProgram);
    bench.parallel().write(0x1234, 0x5A);  // bit 7 is 0: DQ7 reads 1 while busy
    const std::uint8_t first = bench.parallel().read(0x1234);
    const std::uint8_t second = bench.parallel().read(0x0000);  // any address gives status
    EXPECT_EQ(first & kDq7, kDq7);
    EXPECT_EQ(second & kDq7, kDq7);
    EXPECT_EQ((first ^ second) & kDq6, kDq6);
    bench.advanceUs(c.programUs - 1);
    // The status has DQ7 set and 0x5A has bit 7 clear, so the two can never be equal, whatever the
    // other status bits are.
    EXPECT_NE(bench.parallel().read(0x1234), 0x5A);
    bench.advanceUs(1);
    EXPECT_EQ(bench.parallel().read(0x1234), 0x5A);
    EXPECT_EQ(bench.part().bytesProgrammed(), 1u);
}

// A sequence the part does not recognise leaves it in read mode, and softwareIdAt then returns the
// array's first two bytes. With this pattern that is 0x5B << 8 | 0x5A = 0x5B5A, which is how a
// rejected command is told from an accepted one.
TEST_P(BytePart, CommandsAreDecodedOnTheUnlockAddressBitsOnly) {
    const BytePartCase& c = GetParam();
    PartBench bench(c.name, pattern(findPart(c.name)->size));
    const Bytes before = bench.contents();
    // A16 and A15 set: no part decodes them.
    EXPECT_EQ(bench.softwareIdAt(kUnlock1 | 0x18000, kUnlock2 | 0x18000), findPart(c.name)->device << 8 | findPart(c.name)->maker);
    // 0x555/0x2AA (the A10..A0 form) and 0x1555/0x0AAA reach only the parts that decode
    // A10..A0.
    const bool elevenBits = c.decodeMask == 0x7FF;
    // Masked with 0x7FF, 0x1555 becomes 0x555 and 0x0AAA becomes 0x2AA, so both pairs look the
    // same to an eleven-bit part. Masked with 0x7FFF they keep their higher bits and do not match.
    for (const auto& [first, second] : {std::pair{0x555u, 0x2AAu}, std::pair{0x1555u, 0x0AAAu}}) {
        const std::uint16_t id = bench.softwareIdAt(first, second);
        if (elevenBits) EXPECT_EQ(id, findPart(c.name)->device << 8 | findPart(c.name)->maker);
        else EXPECT_EQ(id, before[1] << 8 | before[0]) << std::hex << first;
    }
    // Neither unlock address may be off by one bit.
    EXPECT_EQ(bench.softwareIdAt(kUnlock1 ^ 1, kUnlock2), before[1] << 8 | before[0]);
    // Bit 0 above and bit 8 here lie inside both decode masks, so the refusal is expected from the
    // whole table, not just from the parts that compare fifteen bits.
    EXPECT_EQ(bench.softwareIdAt(kUnlock1, kUnlock2 ^ 0x100), before[1] << 8 | before[0]);
    EXPECT_EQ(bench.contents(), before);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, BytePart, ::testing::ValuesIn(kByteParts),
                         [](const auto& test) { return std::string(test.param.name); });

// Programming ANDs the datum into the cell. Byte 0 goes 0x0F & 0xF0 = 0x00; byte 1 goes 0xFF &
// 0xF3 = 0xF3, then 0xF3 & 0x3F = 0x33. The 14 µs waits are needed because a command sent to a
// busy part would be dropped.
TEST(JedecProgram, BitsOnlyGoFromOneToZero) {
    PartBench bench("SST39SF010", Bytes{0x0F, 0xFF});
    bench.command(kProgram);
    bench.parallel().write(0, 0xF0);
    bench.advanceUs(14);
    bench.command(kProgram);
    bench.parallel().write(1, 0xF3);
    bench.advanceUs(14);
    bench.command(kProgram);
    bench.parallel().write(1, 0x3F);
    bench.advanceUs(14);
    EXPECT_EQ(bench.parallel().read(0), 0x00);
    EXPECT_EQ(bench.parallel().read(1), 0x33);
    EXPECT_EQ(bench.part().bytesProgrammed(), 3u);
}

TEST(JedecProgram, WritesWhileBusyAreIgnored) {
    PartBench bench("AT49F512", pattern(0x10000));
    bench.sixCycleCommand(0x10);
    // Half of this part's 10 s erase, so the program command below arrives while it is busy; the
    // second half then ends the erase exactly.
    bench.advanceUs(5'000'000);
    bench.command(kProgram);
    bench.parallel().write(0x10, 0x00);
    bench.advanceUs(5'000'000);
    EXPECT_EQ(bench.parallel().read(0x10), 0xFF);
    // Nor did the ignored cycles leave a half command behind: one more datum is no program.
    bench.parallel().write(0x10, 0x00);
    EXPECT_EQ(bench.parallel().read(0x10), 0xFF);
    EXPECT_EQ(bench.part().bytesProgrammed(), 0u);
}

TEST(JedecProgram, ADatumWithoutTheProgramCommandChangesNothing) {
    PartBench bench("SST39SF010");
    bench.parallel().write(0x40, 0x00);
    bench.command(0x00);  // not a command: the part returns to read mode
    bench.parallel().write(0x41, 0x00);
    bench.parallel().write(kUnlock1, 0xAA);
    bench.parallel().write(kUnlock2, 0x55);
    bench.parallel().write(0x42, 0xA0);  // the third cycle away from the unlock address
    bench.parallel().write(0x43, 0x00);
    // The stray data were 0x00 on a blank part, so a single accepted write would show here.
    EXPECT_EQ(bench.contents(), Bytes(0x20000, 0xFF));
}

TEST(JedecProgram, AFullImageThroughTheByteSequenceEndsAsTheImage) {
    const Bytes image = pattern(0x20000);
    PartBench bench("SST39SF010");
    for (std::uint32_t i = 0; i < image.size(); ++i) {
        // A blank byte already reads 0xFF, so programming it would change nothing. This skips 512
        // of the 131,072 bytes, one in each 256-byte block.
        if (image[i] == 0xFF) continue;
        bench.command(kProgram);
        bench.parallel().write(i, image[i]);
        bench.advanceUs(14);
    }
    EXPECT_EQ(bench.contents(), image);
}

TEST(JedecSoftwareId, SingleCycleExitAndResetBetweenCycles) {
    PartBench bench("AM29LV010", pattern(0x20000));
    bench.command(0x90);
    EXPECT_EQ(bench.parallel().read(0), 0x01);
    EXPECT_EQ(bench.parallel().read(1), 0x6E);
    // A7..A0 are decoded, the bits above are not looked at.
    EXPECT_EQ(bench.parallel().read(0x02), 0x00);
    // 0x10100 & 0xFF is 0, which selects the maker; 0x10001 & 0xFF is 1, which selects the device.
    EXPECT_EQ(bench.parallel().read(0x10100), 0x01);
    EXPECT_EQ(bench.parallel().read(0x10001), 0x6E);
    // A reset between the cycles of a command abandons it and leaves ID mode.
    bench.parallel().write(kUnlock1, 0xAA);
    bench.parallel().write(0x1234, 0xF0);
    bench.parallel().write(kUnlock1, 0x90);
    // 0x5A from the array and not the maker 0x01: the 0x90 after the reset did not complete the
    // abandoned command.
    EXPECT_EQ(bench.parallel().read(0), pattern(0x20000)[0]);
    // The single-cycle exit, at any address.
    bench.command(0x90);
    bench.parallel().write(0x1234, 0xF0);
    EXPECT_EQ(bench.parallel().read(1), pattern(0x20000)[1]);
}

TEST(JedecSoftwareId, ProgramAndEraseAreNotTakenInIdMode) {
    PartBench bench("SST39SF010", pattern(0x20000));
    bench.command(0x90);
    bench.command(kProgram);
    bench.parallel().write(0x80, 0x00);
    bench.sixCycleCommand(0x10);
    bench.command(0xF0);
    // Longer than the 70,000 µs chip erase, so an erase wrongly accepted in ID mode would be
    // complete and visible in the contents.
    bench.advanceUs(100'000);
    EXPECT_EQ(bench.contents(), pattern(0x20000));
    EXPECT_EQ(bench.part().chipErases(), 0u);
}

TEST(JedecFaults, LockedPartIgnoresProgramAndEraseButIdentifies) {
    PartBench bench("SST39SF010", pattern(0x20000), /*locked=*/true);
    EXPECT_EQ(bench.softwareId(), 0xB5BF);
    bench.sixCycleCommand(0x10);
    bench.command(kProgram);
    bench.parallel().write(0, 0x00);
    EXPECT_EQ(bench.parallel().read(0), pattern(0x20000)[0]);  // no busy status either
    bench.advanceUs(100'000);
    EXPECT_EQ(bench.contents(), pattern(0x20000));
    EXPECT_EQ(bench.part().chipErases(), 0u);
    EXPECT_EQ(bench.part().bytesProgrammed(), 0u);
    // The trace records accepted erases only, so a refused one leaves no line.
    EXPECT_EQ(bench.trace().find("erase"), std::string::npos);
}

TEST(JedecFaults, EraseThatHangsStaysBusy) {
    PartBench bench("W39L010", pattern(0x20000), false, {"erase-hangs"});
    bench.sixCycleCommand(0x10);
    // 50 minutes of simulated time against a normal erase of 100,000 µs. The hung erase is still
    // counted and traced like one that ends.
    bench.advanceUs(3'000'000'000ULL);
    const std::uint8_t a = bench.parallel().read(0);
    const std::uint8_t b = bench.parallel().read(0);
    EXPECT_EQ(a & kDq7, 0);
    EXPECT_EQ((a ^ b) & kDq6, kDq6);
    EXPECT_EQ(bench.part().chipErases(), 1u);
    EXPECT_NE(bench.trace().find("erase 0 W39L010"), std::string::npos);
}

TEST(JedecFaults, StuckByteSurvivesEraseAndProgram) {
    PartBench bench("SST39VF512", Bytes(0x10000, 0x12), false, {"stuck:0x8001"});
    bench.sixCycleCommand(0x10);
    bench.advanceUs(70'000);
    EXPECT_EQ(bench.parallel().read(0x8000), 0xFF);
    // The neighbour at 0x8000 was erased while this byte kept its initial 0x12, so the fault
    // covers one address and not a page.
    EXPECT_EQ(bench.parallel().read(0x8001), 0x12);
    bench.command(kProgram);
    bench.parallel().write(0x8001, 0x00);
    bench.advanceUs(14);
    EXPECT_EQ(bench.parallel().read(0x8001), 0x12);
}

TEST(JedecFaults, FlakyPageReadsBackWrongOnceAfterItsFirstProgram) {
    // 128-byte fault pages on byte parts: 0x1234 lies in the page 0x1200..0x127F.
    PartBench bench("SST39SF010", {}, false, {"flaky-page:0x1234"});
    // Waits out the program time, so that the reads below see array data and a wrong value comes
    // from the fault, not from busy status.
    const auto program = [&](std::uint32_t address, std::uint8_t value) {
        bench.command(kProgram);
        bench.parallel().write(address, value);
        bench.advanceUs(14);
    };
    program(0x1180, 0x11);  // another page: no fault
    EXPECT_EQ(bench.parallel().read(0x1180), 0x11);
    program(0x1201, 0x22);  // first program of the page
    // The fault belongs to the page, not to the address that names it: 0x1201 triggers it though
    // the setup says 0x1234. Only the first read is wrong; the cell itself holds 0x22, as the
    // second read and the contents check show.
    EXPECT_NE(bench.parallel().read(0x1201), 0x22);
    EXPECT_EQ(bench.parallel().read(0x1201), 0x22);
    program(0x1234, 0x33);  // later programs of the page read back right
    EXPECT_EQ(bench.parallel().read(0x1234), 0x33);
    EXPECT_EQ(bench.contents()[0x1201], 0x22);
}

}  // namespace
}  // namespace vorlex::sim
