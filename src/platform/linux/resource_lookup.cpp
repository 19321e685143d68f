/*
 * Searches the functions' resource tables in list order and returns the first range that holds an
 * address. Memory lookups try each function's ROM before any BAR; port lookups go through the BARs
 * alone. The result carries the start that matched, so offsets count from where the range was
 * found.
 */
#include "platform/linux/resource_lookup.h"

namespace vorlex::linuxhw {
namespace {

// A negative index becomes a huge unsigned value, so it fails the bounds test like an index past a
// short or empty table.
const Resource* resourceAt(const FunctionResources& function, int index) {
    const auto i = static_cast<std::size_t>(index);
    return i < function.resources.size() ? &function.resources[i] : nullptr;
}

std::optional<RangeOwner> romOwner(const FunctionResources& function, std::uint64_t physical,
                                   const RomBaseReader& romBase) {
    const Resource* rom = resourceAt(function, kRomResourceIndex);
    if (rom == nullptr || !rom->isMemory()) return std::nullopt;
    if (romBase) {
        if (const auto live = romBase(function.address); live && (*live & kRomEnableBit)) {
            // The low bits, the enable bit among them, are not address: 0xFEB00001 means an
            // enabled ROM at 0xFEB00000. With a size of 0x20000 it holds addresses up to
            // 0xFEB1FFFF. A start of 0 is not accepted as a live address, and the kernel's range
            // is tried next.
            const std::uint64_t start = *live & kRomAddressMask;
            if (start != 0 && physical >= start && physical - start < rom->size())
                return RangeOwner{function.address, kRomResourceIndex, start, rom->size()};
        }
    }
    if (rom->contains(physical))
        return RangeOwner{function.address, kRomResourceIndex, rom->start, rom->size()};
    return std::nullopt;
}

}  // namespace

std::optional<RangeOwner> findMemoryOwner(const std::vector<FunctionResources>& functions,
                                          std::uint64_t physical, const RomBaseReader& romBase) {
    // This needs its own pass: in a single loop, a BAR of an earlier function would win over the
    // ROM of a later one.
    for (const FunctionResources& function : functions)
        if (auto owner = romOwner(function, physical, romBase)) return owner;
    for (const FunctionResources& function : functions) {
        for (int index = 0; index < kBarCount; ++index) {
            const Resource* bar = resourceAt(function, index);
            if (bar != nullptr && bar->isMemory() && bar->contains(physical))
                return RangeOwner{function.address, index, bar->start, bar->size()};
        }
    }
    return std::nullopt;
}

std::optional<RangeOwner> findIoOwner(const std::vector<FunctionResources>& functions,
                                      std::uint16_t port) {
    for (const FunctionResources& function : functions) {
        for (int index = 0; index < kBarCount; ++index) {
            const Resource* bar = resourceAt(function, index);
            if (bar != nullptr && bar->isIo() && bar->contains(port))
                return RangeOwner{function.address, index, bar->start, bar->size()};
        }
    }
    return std::nullopt;
}

}  // namespace vorlex::linuxhw
