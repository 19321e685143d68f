// vorlex-image --diff's walk over the differing ranges and the known regions, held to the
// plain comparison of every range with every region that it replaces: the same lines for
// regions in any order, nested, overlapping, empty, past the files' end, and for files of
// different lengths.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "image_diff.h"

namespace vorlex::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The comparison as it was: each range against each region, in the regions' order.
std::vector<std::string> everyRangeWithEveryRegion(const Bytes& x, const Bytes& y, const std::vector<Region>& regions) {
    std::vector<std::string> lines;
    const std::size_t common = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < common;) {
        if (x[i] == y[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < common && x[end] != y[end]) ++end;
        char head[96];
        std::snprintf(head, sizeof head, "0x%06zX-0x%06zX (%zu bytes) differ", i, end - 1, end - i);
        std::string where;
        for (const Region& g : regions)
            if (g.begin < end && i < g.end) where += (where.empty() ? "" : ", ") + g.name;
        lines.push_back(std::string(head) + (where.empty() ? "" : ": ") + where + "\n");
        i = end;
    }
    return lines;
}

std::vector<std::string> walked(const Bytes& x, const Bytes& y, const std::vector<Region>& regions) {
    std::vector<std::string> lines;
    forEachDifferingRange(x, y, regions, [&](const DifferingRange& r) { lines.push_back(rangeLine(r, regions)); });
    return lines;
}

// b with the bytes at the offsets changed.
Bytes changed(Bytes b, std::initializer_list<std::size_t> offsets) {
    for (const std::size_t at : offsets) b.at(at) ^= 0xFF;
    return b;
}

TEST(ImageDiff, CraftedCasesGiveTheLinesOfTheComparisonOfEveryRangeWithEveryRegion) {
    const Bytes zeros(64, 0);
    struct Case {
        const char* what;
        Bytes a, b;
        std::vector<Region> regions;
        std::vector<std::string> expected;  // written from the line's format
    };
    const Case cases[] = {
        {"the same bytes", zeros, zeros, {{0, 64, "all"}}, {}},
        {"a range at each end, no region", zeros, changed(zeros, {0, 1, 63}), {},
         {"0x000000-0x000001 (2 bytes) differ\n", "0x00003F-0x00003F (1 bytes) differ\n"}},
        {"regions listed out of place order, named in the list's order", zeros, changed(zeros, {10}),
         {{20, 30, "later"}, {8, 12, "around"}, {0, 64, "all"}, {10, 11, "exactly"}},
         {"0x00000A-0x00000A (1 bytes) differ: around, all, exactly\n"}},
        {"a region ending where a range begins, one beginning after it ends", zeros, changed(zeros, {10, 11}),
         {{4, 10, "before"}, {12, 20, "after"}, {11, 12, "last byte"}},
         {"0x00000A-0x00000B (2 bytes) differ: last byte\n"}},
        {"one region over many ranges, regions between them", zeros, changed(zeros, {2, 20, 40, 60}),
         {{0, 64, "all"}, {5, 15, "between"}, {39, 41, "third"}, {61, 100, "past the end"}},
         {"0x000002-0x000002 (1 bytes) differ: all\n", "0x000014-0x000014 (1 bytes) differ: all\n",
          "0x000028-0x000028 (1 bytes) differ: all, third\n", "0x00003C-0x00003C (1 bytes) differ: all\n"}},
        {"an empty region inside a range, another at its first byte", zeros, changed(zeros, {30, 31, 32}),
         {{31, 31, "empty inside"}, {30, 30, "empty at the start"}},
         {"0x00001E-0x000020 (3 bytes) differ: empty inside\n"}},
        {"files of different lengths: the common part only", zeros, changed(Bytes(40, 0), {39}),
         {{39, 64, "tail"}}, {"0x000027-0x000027 (1 bytes) differ: tail\n"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walked(c.a, c.b, c.regions), c.expected) << c.what;
        EXPECT_EQ(everyRangeWithEveryRegion(c.a, c.b, c.regions), c.expected) << c.what;
    }
}

TEST(ImageDiff, RandomFilesAndRegionsGiveTheLinesOfTheComparisonOfEveryRangeWithEveryRegion) {
    std::mt19937 random(2024);
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = 1 + below(300);
        Bytes a(size);
        for (auto& byte : a) byte = static_cast<std::uint8_t>(below(4));
        Bytes b = a;
        for (std::size_t n = below(30); n > 0; --n) b[below(size)] ^= static_cast<std::uint8_t>(1 + below(255));
        if (below(4) == 0) b.resize(below(size + 50), 0);
        std::vector<Region> regions;
        for (std::size_t n = below(40); n > 0; --n) {
            const std::size_t begin = below(size + 20);
            regions.push_back({begin, begin + below(60), std::to_string(regions.size())});
        }
        EXPECT_EQ(walked(a, b, regions), everyRangeWithEveryRegion(a, b, regions)) << "round " << round;
    }
}

}  // namespace
}  // namespace vorlex::image
