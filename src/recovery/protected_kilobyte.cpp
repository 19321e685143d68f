#include "recovery/protected_kilobyte.h"

#include "oprom/ati_bios.h"
#include "platform/pci_config_space.h"

namespace vorlex {
namespace {

constexpr std::uint32_t kKilobyte = 1024;

}  // namespace

std::optional<ByteRange> protectedKilobyte(std::uint16_t vendor, std::uint16_t device, bool serialPart,
                                           std::uint32_t partSize) {
    if (vendor != kVendorAti || !oprom::isHdcpChip(device)) return std::nullopt;
    const std::uint32_t first = serialPart ? partSize - kKilobyte : oprom::kHdcpAreaStart;
    const std::uint32_t end = serialPart ? partSize : oprom::kHdcpAreaEnd;
    if (partSize < kKilobyte || end > partSize) return std::nullopt;
    return ByteRange{first, end - 1};
}

}  // namespace vorlex
