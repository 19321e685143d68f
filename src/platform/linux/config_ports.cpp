#include "platform/linux/config_ports.h"

#include "platform/platform.h"

namespace vorlex::linuxhw {
namespace {

constexpr std::uint16_t kAddressPort = 0xCF8;
constexpr std::uint16_t kDataPort = 0xCFC;
constexpr std::uint16_t kLastDataPort = 0xCFF;
constexpr std::uint32_t kEnableBit = 0x80000000;
// Enable, bus, device, function and the double-word register number; the reserved bits
// 30-24 and the two low bits read back as zero, as on the chipsets that have this port.
constexpr std::uint32_t kLatchedBits = 0x80FFFFFC;
constexpr unsigned kBusShift = 16;
constexpr unsigned kDevfnShift = 8;
constexpr std::uint32_t kFieldMask = 0xFF;
constexpr std::uint32_t kRegisterMask = 0xFC;

std::uint32_t allOnes(int width) {
    return width == 4 ? 0xFFFFFFFFu : (1u << (8 * static_cast<unsigned>(width))) - 1;
}

}  // namespace

bool ConfigPorts::serves(std::uint16_t port) {
    return port >= kAddressPort && port <= kLastDataPort;
}

bool ConfigPorts::addressed(std::uint16_t port, int width, std::uint8_t& bus, std::uint8_t& devfn,
                            std::uint8_t& reg) const {
    if (port < kDataPort || (address_ & kEnableBit) == 0) return false;
    const unsigned lane = port - kDataPort;
    // An access that does not fit its lanes of the data port addresses nothing.
    if (lane % static_cast<unsigned>(width) != 0) return false;
    bus = static_cast<std::uint8_t>(address_ >> kBusShift & kFieldMask);
    devfn = static_cast<std::uint8_t>(address_ >> kDevfnShift & kFieldMask);
    reg = static_cast<std::uint8_t>((address_ & kRegisterMask) + lane);
    return true;
}

std::uint32_t ConfigPorts::read(std::uint16_t port, int width) {
    if (port < kDataPort) {
        // Only a 32-bit access reaches the address latch; narrower ones are other
        // registers of the chipset (0xCF9 is its reset control) and are not served.
        return port == kAddressPort && width == 4 ? address_ : allOnes(width);
    }
    std::uint8_t bus = 0, devfn = 0, reg = 0;
    if (!addressed(port, width, bus, devfn, reg)) return allOnes(width);
    std::uint32_t value = 0;
    if (space_.read(bus, devfn, reg, width, value) != kPciSuccessful) return allOnes(width);
    return value;
}

void ConfigPorts::write(std::uint16_t port, int width, std::uint32_t value) {
    if (port < kDataPort) {
        if (port == kAddressPort && width == 4) address_ = value & kLatchedBits;
        return;
    }
    std::uint8_t bus = 0, devfn = 0, reg = 0;
    if (!addressed(port, width, bus, devfn, reg)) return;
    space_.write(bus, devfn, reg, width, value);
}

}  // namespace vorlex::linuxhw
