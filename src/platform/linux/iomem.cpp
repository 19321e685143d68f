/*
 * Turns the text of the kernel's memory map into a tree and searches it for a range that a
 * placement would cover. Parsing takes two passes: each line becomes an entry with its depth, then
 * the depths are folded into nested children. One malformed line gives up the whole map, so that a
 * gap left by it cannot pass for free space. The search descends only into bus windows that lead
 * to the device.
 */
#include "platform/linux/iomem.h"

namespace vorlex::linuxhw {
namespace {

constexpr std::size_t kSpacesPerLevel = 2;
constexpr std::size_t kMaxHexDigits = 16;
constexpr std::string_view kNameSeparator = " : ";
constexpr std::string_view kBusWindowPrefix = "PCI Bus ";

struct FlatEntry {
    std::size_t depth = 0;
    IomemEntry entry;
};

bool parseHexNumber(std::string_view text, std::uint64_t& value) {
    // Sixteen digits fill 64 bits exactly, so the shift below cannot push a digit out.
    if (text.empty() || text.size() > kMaxHexDigits) return false;
    value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        value = value << 4 | digit;
    }
    return true;
}

std::optional<FlatEntry> parseLine(std::string_view line) {
    FlatEntry flat;
    const std::size_t indent = line.find_first_not_of(' ');
    // Four spaces give depth 2; an odd indent or a line of spaces alone is malformed.
    if (indent == std::string_view::npos || indent % kSpacesPerLevel != 0) return std::nullopt;
    flat.depth = indent / kSpacesPerLevel;
    line.remove_prefix(indent);
    const std::size_t separator = line.find(kNameSeparator);
    const std::size_t dash = line.find('-');
    // A dash after the separator belongs to the name, not to the address range.
    if (separator == std::string_view::npos || dash == std::string_view::npos || dash > separator)
        return std::nullopt;
    if (!parseHexNumber(line.substr(0, dash), flat.entry.start) ||
        !parseHexNumber(line.substr(dash + 1, separator - dash - 1), flat.entry.end) ||
        flat.entry.end < flat.entry.start)
        return std::nullopt;
    flat.entry.name = std::string(line.substr(separator + kNameSeparator.size()));
    return flat;
}

// Gathers the entries from at on that are one level below depth (and their own children)
// into children; at is left on the first entry that is not below depth.
bool nest(std::vector<FlatEntry>& flat, std::size_t& at, std::size_t depth,
          std::vector<IomemEntry>& children) {
    // All levels advance the same index. Depths 0, 1, 1, 0 give a first entry with two children,
    // then a second entry beside it.
    while (at < flat.size() && flat[at].depth >= depth) {
        // A line indented by more than one level under its parent is not the kernel's.
        if (flat[at].depth != depth) return false;
        IomemEntry entry = std::move(flat[at].entry);
        ++at;
        if (!nest(flat, at, depth + 1, entry.children)) return false;
        children.push_back(std::move(entry));
    }
    return true;
}

bool isBusWindow(const IomemEntry& entry) {
    return std::string_view(entry.name).substr(0, kBusWindowPrefix.size()) == kBusWindowPrefix;
}

bool holdsAnOwnRange(const IomemEntry& entry, const std::vector<std::uint64_t>& ownRangeStarts) {
    for (const std::uint64_t start : ownRangeStarts)
        if (entry.contains(start)) return true;
    return false;
}

}  // namespace

std::optional<std::vector<IomemEntry>> parseIomem(std::string_view text) {
    std::vector<FlatEntry> flat;
    bool anyAddress = false;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.empty()) continue;
        auto entry = parseLine(line);
        if (!entry) return std::nullopt;
        anyAddress = anyAddress || entry->entry.end != 0;
        flat.push_back(std::move(*entry));
    }
    // Ranges that all read as zero would leave nearly every placement looking free. Empty text
    // ends here too.
    if (!anyAddress) return std::nullopt;
    std::vector<IomemEntry> map;
    std::size_t at = 0;
    if (!nest(flat, at, 0, map) || at != flat.size()) return std::nullopt;
    return map;
}

std::optional<IomemEntry> rangeInTheWay(const std::vector<IomemEntry>& map, std::uint64_t first,
                                        std::uint64_t last, const PciFunctionAddress& device,
                                        const std::vector<std::uint64_t>& ownRangeStarts) {
    const std::string ownName = sysfsName(device);
    for (const IomemEntry& entry : map) {
        // An entry named after the device is passed over together with its children.
        if (!entry.overlaps(first, last) || entry.name == ownName) continue;
        // A window holding one of the device's ranges is no obstacle itself, only what lies inside
        // it may be. Another bus's window is returned as a whole.
        if (isBusWindow(entry) && holdsAnOwnRange(entry, ownRangeStarts)) {
            if (auto inside = rangeInTheWay(entry.children, first, last, device, ownRangeStarts))
                return inside;
            // The placement may reach past this window, so the entries beside it are still
            // checked.
            continue;
        }
        return entry;
    }
    return std::nullopt;
}

}  // namespace vorlex::linuxhw
