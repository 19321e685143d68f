/*
 * Turns PCI BIOS style calls into byte-range accesses of a backend. Reads and writes share one
 * path: check width and alignment, split devfn, look the function up in the backend's list, then
 * convert between a number and little-endian bytes. A write also has to pass the guard, if one is
 * set, before its bytes go out.
 */
#include "platform/linux/pci_config.h"

#include <algorithm>
#include <array>

#include "platform/platform.h"

namespace vorlex::linuxhw {
namespace {

constexpr unsigned kRegVendorId = 0x00;
constexpr unsigned kDevfnFunctionMask = 0x07;
constexpr unsigned kBitsPerByte = 8;

bool validAccess(std::uint8_t reg, int width) {
    return (width == 1 || width == 2 || width == 4) && reg % width == 0;
}

// Width 4 has its own case because shifting a 32-bit value by 32 bits is undefined; width 2 gives
// (1 << 16) - 1 = 0xFFFF.
std::uint32_t allOnes(int width) {
    return width == 4 ? 0xFFFFFFFFu : (1u << (kBitsPerByte * static_cast<unsigned>(width))) - 1;
}

}  // namespace

// devfn 0x1A splits into device 3 and function 2.
PciFunctionAddress addressOf(std::uint8_t bus, std::uint8_t devfn) {
    return {bus, static_cast<std::uint8_t>(devfn >> 3),
            static_cast<std::uint8_t>(devfn & kDevfnFunctionMask)};
}

// The binary search relies on functions() being sorted as PciFunctionAddress compares; in an
// unsorted list a present function could look absent.
bool ConfigSpace::present(const PciFunctionAddress& address) const {
    const auto& all = backend_.functions();
    return std::binary_search(all.begin(), all.end(), address);
}

std::uint8_t ConfigSpace::findDevice(std::uint16_t deviceId, std::uint16_t vendorId,
                                     std::uint16_t index, std::uint16_t& busDevFn) {
    unsigned matches = 0;
    for (const PciFunctionAddress& address : backend_.functions()) {
        std::array<std::uint8_t, 4> ids{};
        // A function whose identifiers cannot be read is passed over and does not count towards
        // index.
        if (!backend_.read(address, kRegVendorId, ids)) continue;
        const auto vendor = static_cast<std::uint16_t>(ids[0] | ids[1] << kBitsPerByte);
        const auto device = static_cast<std::uint16_t>(ids[2] | ids[3] << kBitsPerByte);
        if (vendor != vendorId || device != deviceId) continue;
        // Index 1 skips the first match and returns the second. Bus 1 with devfn 0x11 is reported
        // as 0x0111; busDevFn stays untouched when nothing matches.
        if (matches++ == index) {
            busDevFn = static_cast<std::uint16_t>(address.bus << kBitsPerByte | address.devfn());
            return kPciSuccessful;
        }
    }
    return kPciDeviceNotFound;
}

std::uint8_t ConfigSpace::read(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                               std::uint32_t& value) {
    if (!validAccess(reg, width)) return kPciBadRegisterNumber;
    const PciFunctionAddress address = addressOf(bus, devfn);
    if (!present(address)) {
        value = allOnes(width);
        return kPciSuccessful;
    }
    std::array<std::uint8_t, 4> bytes{};
    const auto data = std::span(bytes).first(static_cast<std::size_t>(width));
    // The kernel refused the read (a register it does not show): the BIOS's only read
    // failure code, which gives the caller all ones.
    if (!backend_.read(address, reg, data)) return kPciBadRegisterNumber;
    value = 0;
    // The lowest register holds the low byte, so the loop starts from the highest: bytes 34 12
    // give 0x1234.
    for (int i = width - 1; i >= 0; --i)
        value = value << kBitsPerByte | bytes[static_cast<std::size_t>(i)];
    return kPciSuccessful;
}

std::uint8_t ConfigSpace::write(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                                std::uint32_t value) {
    if (!validAccess(reg, width)) return kPciBadRegisterNumber;
    const PciFunctionAddress address = addressOf(bus, devfn);
    // A write to a function that is not there goes nowhere, as on the bus.
    if (!present(address)) return kPciSuccessful;
    if (guard_ && !guard_(address, reg, width, value)) return kPciSuccessful;
    std::array<std::uint8_t, 4> bytes{};
    for (int i = 0; i < width; ++i)
        bytes[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(value >> (kBitsPerByte * static_cast<unsigned>(i)));
    if (!backend_.write(address, reg, std::span(bytes).first(static_cast<std::size_t>(width))))
        return kPciBadRegisterNumber;
    return kPciSuccessful;
}

}  // namespace vorlex::linuxhw
