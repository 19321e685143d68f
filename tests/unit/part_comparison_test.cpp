// Where a part and a file differ: runs of differing bytes as ranges, and the report a
// technician reads on standard error, the first ranges shown and all of them counted.
#include "recovery/part_comparison.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlex {
namespace {

constexpr std::uint32_t kPart = 0x20000;

struct ComparisonCase {
    const char* name;
    std::vector<std::uint32_t> changed;  // offsets whose byte differs
    std::uint32_t compared;              // bytes compared from offset 0
    std::vector<ByteRange> ranges;
    std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, const ComparisonCase& c) { return out << c.name; }

class PartComparison : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(PartComparison, FindsEachRunOfDifferingBytesAndReportsIt) {
    const ComparisonCase& c = GetParam();
    std::vector<std::uint8_t> part(kPart);
    for (std::uint32_t i = 0; i < kPart; ++i) part[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::vector<std::uint8_t> file = part;
    // A changed byte is inverted, so it differs whatever it held.
    for (const std::uint32_t at : c.changed) file[at] = static_cast<std::uint8_t>(~file[at]);
    const Differences found = findDifferences(part, file, 0, c.compared);
    EXPECT_EQ(found.ranges, c.ranges);
    std::uint64_t bytes = 0;
    for (const ByteRange& r : c.ranges) bytes += r.last - r.first + 1;
    EXPECT_EQ(found.bytes, bytes);
    EXPECT_EQ(found.none(), c.ranges.empty());
    EXPECT_EQ(differenceLines(found, offsetDigits(kPart)), c.lines);
}

std::vector<std::uint32_t> everyOther(std::uint32_t from, int count) {
    std::vector<std::uint32_t> offsets;
    for (int i = 0; i < count; ++i) offsets.push_back(from + 2 * static_cast<std::uint32_t>(i));
    return offsets;
}

std::vector<ByteRange> singles(std::uint32_t from, int count) {
    std::vector<ByteRange> ranges;
    for (const std::uint32_t at : everyOther(from, count)) ranges.push_back({at, at});
    return ranges;
}

std::vector<std::string> shownSingles(const char* const* texts, int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(std::string("differs at ") + texts[i]);
    return lines;
}

const char* const kSingleTexts[] = {
    "0x01000-0x01000", "0x01002-0x01002", "0x01004-0x01004", "0x01006-0x01006", "0x01008-0x01008",
    "0x0100A-0x0100A", "0x0100C-0x0100C", "0x0100E-0x0100E",
};

std::vector<std::string> withTotal(std::vector<std::string> lines, const std::string& total) {
    lines.push_back(total);
    return lines;
}

const ComparisonCase kCases[] = {
    {"identical", {}, kPart, {}, {}},
    {"one_byte", {0x1234}, kPart, {{0x1234, 0x1234}}, {"differs at 0x01234-0x01234", "1 byte differs in 1 range"}},
    {"adjacent_bytes_are_one_range",
     {0x100, 0x101, 0x102, 0x200},
     kPart,
     {{0x100, 0x102}, {0x200, 0x200}},
     {"differs at 0x00100-0x00102", "differs at 0x00200-0x00200", "4 bytes differ in 2 ranges"}},
    {"first_and_last_byte",
     {0, kPart - 1},
     kPart,
     {{0, 0}, {kPart - 1, kPart - 1}},
     {"differs at 0x00000-0x00000", "differs at 0x1FFFF-0x1FFFF", "2 bytes differ in 2 ranges"}},
    {"past_the_compared_length_is_not_looked_at", {0x7FFF, 0x8000}, 0x8000, {{0x7FFF, 0x7FFF}},
     {"differs at 0x07FFF-0x07FFF", "1 byte differs in 1 range"}},
    {"eight_ranges_are_all_shown", everyOther(0x1000, 8), kPart, singles(0x1000, 8),
     withTotal(shownSingles(kSingleTexts, 8), "8 bytes differ in 8 ranges")},
    {"a_ninth_range_is_counted_not_shown", everyOther(0x1000, 9), kPart, singles(0x1000, 9),
     withTotal(shownSingles(kSingleTexts, 8), "9 bytes differ in 9 ranges (the first 8 shown above)")},
};

INSTANTIATE_TEST_SUITE_P(Cases, PartComparison, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The offsets are as wide as the part's last offset needs, and never narrower than four digits.
TEST(PartComparison, OffsetsAreAsWideAsThePartsLastOffset) {
    EXPECT_EQ(offsetDigits(0x8000), 4);
    EXPECT_EQ(offsetDigits(0x10000), 4);
    EXPECT_EQ(offsetDigits(0x10001), 5);
    EXPECT_EQ(offsetDigits(0x20000), 5);
    EXPECT_EQ(offsetDigits(0x1000000), 6);
    EXPECT_EQ(rangeText({0xFC00, 0xFFFF}, 4), "0xFC00-0xFFFF");
    EXPECT_EQ(rangeText({0xFC00, 0xFFFF}, 5), "0x0FC00-0x0FFFF");
}

}  // namespace
}  // namespace vorlex
