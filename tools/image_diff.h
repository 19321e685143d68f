// vorlex-image --diff: the byte ranges in which two files differ, each with the regions of
// the first file's layout (headers, PCI data structures, maker blocks, ...) that it touches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorlex::image {

// A part of the file the format knows: the bytes from begin up to, not including, end.
struct Region {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string name;
};

struct DifferingRange {
    std::size_t first = 0;  // the first and the last byte that differ
    std::size_t last = 0;
    // The regions the range overlaps, by their index in the list, in the list's order.
    std::vector<std::size_t> regions;
};

// Calls visit for every longest run of positions below the shorter file's length at which
// the files differ, in order. Regions and ranges are walked together, each region taken up
// and let go once, so the time grows with the files' length and the regions' count (and the
// names printed), not with their product.
void forEachDifferingRange(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                           const std::vector<Region>& regions, const std::function<void(const DifferingRange&)>& visit);

// The line --diff prints for the range: "0x00010E-0x00010E (1 bytes) differ", then ": " and
// the names of the regions it overlaps, separated by ", ", when there are any.
std::string rangeLine(const DifferingRange& range, const std::vector<Region>& regions);

}  // namespace vorlex::image
