// Byte programming of inverted wiring on a simulated board whose ROM window inverts the
// part's address lines and the data written (not the data read): the part is found with the
// complemented identification sequence and the window afterwards shows the image, in the
// default mode and in the fast mode alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ati/rom_driver.h"
#include "parallel_board.h"

namespace vorlex::test {
namespace {

constexpr std::uint32_t k64K = 0x10000;
constexpr std::uint32_t k128K = 0x20000;

Bytes pattern(std::uint32_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::uint32_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 11 + (i >> 8)) ^ seed);
    return b;
}
constexpr std::uint8_t kOldSeed = 0x3C;
constexpr std::uint8_t kNewSeed = 0xA5;

std::uint64_t notErased(const Bytes& b, std::uint32_t end) {
    return static_cast<std::uint64_t>(std::count_if(b.begin(), b.begin() + end, [](std::uint8_t v) { return v != 0xFF; }));
}

struct InvertedCase {
    const char* name;
    const char* flash;
    std::uint32_t size;
    WORD id;  // device << 8 | maker, as the parts answer
    std::uint32_t len;
    std::vector<std::string> faults;
    DWORD result;
    std::uint32_t failedAt = 0;  // result 0x12: the window offset of the byte that failed
    bool pagePart = false;
};
void PrintTo(const InvertedCase& c, std::ostream* os) { *os << c.name; }

const InvertedCase kInvertedCases[] = {
    {"SST39VF512 whole part", "SST39VF512", k64K, 0xD4BF, k64K, {}, k64K},
    {"SST39SF010 64K of 128K", "SST39SF010", k128K, 0xB5BF, k64K, {}, k64K},
    {"SST39SF010 whole part", "SST39SF010", k128K, 0xB5BF, k128K, {}, k128K},
    {"AM29LV010 decodes 11 address bits", "AM29LV010", k128K, 0x6E01, k64K, {}, k64K},
    {"A290011", "A290011", k128K, 0xA137, k64K, {}, k64K},
    // The part's cell 0x300 sits at window offset 0xFCFF (the complement) of a 64 KiB part.
    {"SST39VF512 stuck cell", "SST39VF512", k64K, 0xD4BF, k64K, {"stuck:0x300"}, kProgramByteFailed | 0xFCFF, 0xFCFF},
    // Page-write parts take no erase: the pages are written through the inverted lines.
    {"AT29C512 page part", "AT29C512", k64K, 0x5D1F, k64K, {}, k64K, 0, true},
    {"SST29EE010 page part 64K of 128K", "SST29EE010", k128K, 0x07BF, k64K, {}, k64K, 0, true},
};

class InvertedProgram : public ::testing::TestWithParam<std::tuple<InvertedCase, bool>> {
protected:
    ScratchDir dir;
};

TEST_P(InvertedProgram, WindowShowsTheImage) {
    const InvertedCase& c = std::get<0>(GetParam());
    const Bytes old = pattern(c.size, kOldSeed);
    const Bytes image = pattern(c.size, kNewSeed);
    ParallelBoard board({c.flash, "inverted", false, c.faults}, old);
    board.setFastMode(std::get<1>(GetParam()));
    vorlex::Run& run = board.run();
    RomRemap(run, 0);
    // (On an unprotected page-write part the plain sequence would be taken as plain writes.)
    if (!c.pagePart) {
        EXPECT_EQ(RomSize(run, RomID(run, board.rom())), 0u) << "the plain sequence finds nothing on this board";
    }
    ASSERT_EQ(RomID_invert(run, board.rom()), c.id);
    EXPECT_EQ(RomProgram(run, board.rom(), image.data(), c.len, c.id, kModeInverted, 0), c.result);

    // A byte-program part is erased as a whole; programming covers the image up to a failing
    // byte. A page-write part keeps what lies past the image.
    Bytes expected = c.pagePart ? old : Bytes(c.size, 0xFF);
    const std::uint32_t end = c.result >= kProgramErrorLimit ? c.failedAt : c.len;
    std::copy(image.begin(), image.begin() + end, expected.begin());
    if (c.result >= kProgramErrorLimit) expected[c.failedAt] = old[c.failedAt];
    EXPECT_EQ(board.contents(), expected);
    EXPECT_EQ(board.chipErases(), c.pagePart ? 0u : 1u);
    // After the erase every byte that is not 0xFF takes one program, the failing byte its
    // try; a page-write part loads every byte of its pages once.
    const std::uint64_t tries = c.result >= kProgramErrorLimit ? 1 : 0;
    EXPECT_EQ(board.bytesProgrammed(), c.pagePart ? c.len : notErased(image, end) + tries);
    EXPECT_EQ(board.output(), c.pagePart ? "THIS IS SEGMENT PROGRAM" : "");
    EXPECT_EQ(RomCompare(board.rom(), image.data(), c.len), end);
}

INSTANTIATE_TEST_SUITE_P(Table, InvertedProgram, ::testing::Combine(::testing::ValuesIn(kInvertedCases), ::testing::Bool()),
                         [](const auto& param) {
                             std::string n;
                             for (const char* p = std::get<0>(param.param).name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n + (std::get<1>(param.param) ? "_fast" : "");
                         });

// The normal method on the same board: its erase sequence never reaches the part, so the
// erase is never seen to finish and nothing is written.
TEST(InvertedBoard, NormalMethodSeesNoEraseAndWritesNothing) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast mode" : "default mode");
        ScratchDir dir;
        const Bytes old = pattern(k64K, kOldSeed);
        const Bytes image = pattern(k64K, kNewSeed);
        ParallelBoard board({"SST39VF512", "inverted", false, {}}, old);
        board.setFastMode(fast);
        RomRemap(board.run(), 0);
        EXPECT_EQ(RomProgram(board.run(), board.rom(), image.data(), k64K, 0xD4BF, 0, 0), kProgramEraseTimeout);
        EXPECT_EQ(board.contents(), old);
        EXPECT_EQ(board.chipErases(), 0u);
        EXPECT_EQ(board.bytesProgrammed(), 0u);
    }
}

}  // namespace
}  // namespace vorlex::test
