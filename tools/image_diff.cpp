#include "image_diff.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <queue>
#include <set>
#include <utility>

namespace vorlex::image {

void forEachDifferingRange(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                           const std::vector<Region>& regions, const std::function<void(const DifferingRange&)>& visit) {
    // The regions by where they begin; those begun and not yet ended, by their index (the
    // order the names are printed in) and by where they end (the order they are let go in).
    std::vector<std::size_t> byBegin(regions.size());
    std::iota(byBegin.begin(), byBegin.end(), std::size_t{0});
    std::stable_sort(byBegin.begin(), byBegin.end(),
                     [&](std::size_t l, std::size_t r) { return regions[l].begin < regions[r].begin; });
    std::size_t nextToBegin = 0;
    std::set<std::size_t> open;
    using EndAndIndex = std::pair<std::size_t, std::size_t>;
    std::priority_queue<EndAndIndex, std::vector<EndAndIndex>, std::greater<>> byEnd;

    DifferingRange range;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common;) {
        if (a[i] == b[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < common && a[end] != b[end]) ++end;
        // A region overlaps [i, end) when it begins before end and ends after i. Ranges come
        // in order, so a region that ends by i overlaps no later one either.
        for (; nextToBegin < byBegin.size() && regions[byBegin[nextToBegin]].begin < end; ++nextToBegin) {
            const std::size_t index = byBegin[nextToBegin];
            open.insert(index);
            byEnd.emplace(regions[index].end, index);
        }
        while (!byEnd.empty() && byEnd.top().first <= i) {
            open.erase(byEnd.top().second);
            byEnd.pop();
        }
        range.first = i;
        range.last = end - 1;
        range.regions.assign(open.begin(), open.end());
        visit(range);
        i = end;
    }
}

std::string rangeLine(const DifferingRange& range, const std::vector<Region>& regions) {
    char head[96];
    std::snprintf(head, sizeof head, "0x%06zX-0x%06zX (%zu bytes) differ", range.first, range.last,
                  range.last - range.first + 1);
    std::string line = head;
    for (std::size_t k = 0; k < range.regions.size(); ++k) line += (k == 0 ? ": " : ", ") + regions[range.regions[k]].name;
    return line + "\n";
}

}  // namespace vorlex::image
