// Which device's range holds a physical address or an I/O port, from the kernel's resource
// tables: the program asks for addresses, the kernel's files are per device and BAR.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/linux/sysfs_tree.h"

namespace vorlex::linuxhw {

struct FunctionResources {
    PciFunctionAddress address;
    std::vector<Resource> resources;  // as the resource file lists them; may be empty
};

// A range that holds an address: the function, the resource index (0-5 a BAR,
// kRomResourceIndex the expansion ROM), where the range starts and how long it is.
struct RangeOwner {
    PciFunctionAddress function;
    int index = 0;
    std::uint64_t start = 0;
    std::uint64_t size = 0;

    std::uint64_t offsetOf(std::uint64_t address) const { return address - start; }
};

// The expansion ROM base register as the card holds it now (the program may have moved
// it), or nothing when it cannot be read.
using RomBaseReader = std::function<std::optional<std::uint32_t>(const PciFunctionAddress&)>;

// The expansion ROM is looked up before the BARs, as a card decodes an enabled ROM before
// an overlapping BAR: at the address its base register holds now when decoding is on, and
// at the address the kernel gave it. Its length is the kernel's.
std::optional<RangeOwner> findMemoryOwner(const std::vector<FunctionResources>& functions,
                                          std::uint64_t physical, const RomBaseReader& romBase);
std::optional<RangeOwner> findIoOwner(const std::vector<FunctionResources>& functions,
                                      std::uint16_t port);

inline constexpr std::uint32_t kRomEnableBit = 0x1;
inline constexpr std::uint32_t kRomAddressMask = 0xFFFFF800;

}  // namespace vorlex::linuxhw
