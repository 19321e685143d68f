// The kernel's map of physical address space as /proc/iomem shows it: which ranges it has
// given to RAM, firmware, the PCI buses' windows and each device, nested as the file
// indents them. vorlex reads it to keep a card's ranges off everything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/sysfs_tree.h"

namespace vorlex::linuxhw {

struct IomemEntry {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // the last byte, as the file shows it
    std::string name;
    std::vector<IomemEntry> children;

    bool overlaps(std::uint64_t first, std::uint64_t last) const {
        return start <= last && first <= end;
    }
    bool contains(std::uint64_t address) const { return address >= start && address <= end; }
};

// Parses the text of /proc/iomem ("00100000-bfedffff : System RAM", two spaces more of
// indentation per level). Nothing when a line is malformed or every range reads as zero
// (the kernel hides the addresses from processes that are not root).
std::optional<std::vector<IomemEntry>> parseIomem(std::string_view text);

// The range a placement of [first, last] of the device would cover that the kernel has given
// to something else: RAM, firmware, another device, or the window of a bus the device is not
// on. The device's own ranges (named after it) and the bus windows it is reached through
// (those that hold one of its own ranges, given by their first address) are not in the way;
// an address nobody was given is free. The outermost entry in the way is returned.
std::optional<IomemEntry> rangeInTheWay(const std::vector<IomemEntry>& map, std::uint64_t first,
                                        std::uint64_t last, const PciFunctionAddress& device,
                                        const std::vector<std::uint64_t>& ownRangeStarts);

}  // namespace vorlex::linuxhw
