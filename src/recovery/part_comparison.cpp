#include "recovery/part_comparison.h"

#include <cstdio>

namespace vorlex {
namespace {

constexpr int kFewestDigits = 4;
constexpr int kBitsPerDigit = 4;

const char* plural(std::uint64_t count, const char* one, const char* many) { return count == 1 ? one : many; }

}  // namespace

Differences findDifferences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                            std::uint32_t from, std::uint32_t to) {
    Differences found;
    for (std::uint32_t i = from; i < to; ++i) {
        if (a[i] == b[i]) continue;
        ++found.bytes;
        if (!found.ranges.empty() && found.ranges.back().last + 1 == i) found.ranges.back().last = i;
        else found.ranges.push_back({i, i});
    }
    return found;
}

int offsetDigits(std::uint32_t size) {
    const std::uint64_t last = size == 0 ? 0 : size - 1;
    int digits = kFewestDigits;
    while (last >> (kBitsPerDigit * digits) != 0) ++digits;
    return digits;
}

std::string rangeText(const ByteRange& range, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*X-0x%0*X", digits, range.first, digits, range.last);
    return text;
}

std::vector<std::string> differenceLines(const Differences& differences, int digits) {
    std::vector<std::string> lines;
    if (differences.none()) return lines;
    for (std::size_t i = 0; i < differences.ranges.size() && i < kShownRanges; ++i)
        lines.push_back("differs at " + rangeText(differences.ranges[i], digits));
    const std::size_t count = differences.ranges.size();
    std::string total = std::to_string(differences.bytes) + plural(differences.bytes, " byte differs", " bytes differ") +
                        " in " + std::to_string(count) + plural(count, " range", " ranges");
    if (count > kShownRanges) total += " (the first " + std::to_string(kShownRanges) + " shown above)";
    lines.push_back(total);
    return lines;
}

}  // namespace vorlex
