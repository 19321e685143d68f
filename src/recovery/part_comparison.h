// Where a part and a file differ: each run of differing bytes one range, and the lines that
// show them to a technician.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlex {

// Offsets first to last, both included.
struct ByteRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool operator==(const ByteRange&) const = default;
};

struct Differences {
    std::vector<ByteRange> ranges;  // in offset order
    std::uint64_t bytes = 0;        // differing bytes in all of them
    bool none() const { return ranges.empty(); }
};

// The differences of a and b at the offsets [from, to), which both hold.
Differences findDifferences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                            std::uint32_t from, std::uint32_t to);

// The ranges shown of many: the first few, enough to tell a changed block from a wrong part.
inline constexpr std::size_t kShownRanges = 8;

// The lines for standard error (without "vorlex: "): one per range, "0xSTART-0xEND" with
// digits hexadecimal digits, for the first kShownRanges ranges, then how many ranges and
// bytes differ in all. Nothing when none do.
std::vector<std::string> differenceLines(const Differences& differences, int digits);

// Hexadecimal digits enough for every offset of a part of size bytes (at least 4).
int offsetDigits(std::uint32_t size);

// "0xSTART-0xEND" with digits hexadecimal digits each.
std::string rangeText(const ByteRange& range, int digits);

}  // namespace vorlex
