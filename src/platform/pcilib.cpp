/*
 * Reaches PCI configuration registers through host.platform by two separate routes. The PCI_
 * functions round the register index down to the access width and call the platform's BIOS
 * services, with reads going through biosRead to settle what a failure returns. The mech1
 * functions write an address to one port and then read the data port, so nothing else may write
 * the address port between those two steps.
 */
#include "platform/pcilib.h"

#include "platform/host.h"

namespace vorlex {
namespace {

constexpr std::uint8_t kWordAlign = 0xFE;
constexpr std::uint8_t kDwordAlign = 0xFC;
constexpr std::uint16_t kConfigAddressPort = 0xCF8;
constexpr std::uint16_t kConfigDataPort = 0xCFC;
constexpr std::uint32_t kConfigEnable = 0x80000000;

// The caller picks the failure value, which looks the same as a register that really holds it.
std::uint32_t biosRead(Host& host, std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg,
                       int width, std::uint32_t failure) {
    std::uint32_t value = 0;
    const std::uint8_t status = host.platform.pciReadConfig(bus, devfn, reg, width, value);
    // Only AH decides; whatever CL/CX/ECX hold after a failure is not used.
    return status == kPciSuccessful ? value : failure;
}

}  // namespace

// device_number goes out as devfn, so it must already be device << 3 | function: device 3,
// function 1 is 0x19.
std::uint8_t PCI_rb(Host& host, std::uint8_t bus_number, std::uint8_t device_number,
                    std::uint8_t index) {
    return static_cast<std::uint8_t>(biosRead(host, bus_number, device_number, index, 1, 0xFF));
}

std::uint16_t PCI_rw(Host& host, std::uint8_t bus_number, std::uint8_t device_number,
                     std::uint8_t index) {
    return static_cast<std::uint16_t>(
        biosRead(host, bus_number, device_number, index & kWordAlign, 2, 0xFFFF));
}

std::uint32_t PCI_rd(Host& host, std::uint8_t bus_number, std::uint8_t device_number,
                     std::uint8_t index) {
    return biosRead(host, bus_number, device_number, index & kDwordAlign, 4, 0xFFFFFFFF);
}

void PCI_wb(Host& host, std::uint8_t bus_number, std::uint8_t device_number, std::uint8_t index,
            std::uint8_t byte_write) {
    host.platform.pciWriteConfig(bus_number, device_number, index, 1, byte_write);
}

void PCI_ww(Host& host, std::uint8_t bus_number, std::uint8_t device_number, std::uint8_t index,
            std::uint16_t word_write) {
    // An odd index reaches the word below it: 0x05 writes 0x04 and 0x05.
    host.platform.pciWriteConfig(bus_number, device_number, index & kWordAlign, 2, word_write);
}

void PCI_wd(Host& host, std::uint8_t bus_number, std::uint8_t device_number, std::uint8_t index,
            std::uint32_t dword_write) {
    host.platform.pciWriteConfig(bus_number, device_number, index & kDwordAlign, 4, dword_write);
}

// Takes a bare device number up to 31, as a larger one would spill into the bus bits. Bus 1,
// device 2, register 0 gives 0x80011000.
std::uint32_t mech1Address(std::uint8_t bus, std::uint8_t device, std::uint8_t reg) {
    return kConfigEnable | static_cast<std::uint32_t>(bus) << 16 |
           static_cast<std::uint32_t>(device) << 11 | reg;
}

std::uint8_t mech1ReadByte(Host& host, std::uint8_t bus, std::uint8_t device, std::uint8_t reg) {
    host.platform.out32(kConfigAddressPort, mech1Address(bus, device, reg));
    // The low two bits of reg pick the byte lane: register 0x0B is read at port 0xCFF.
    return host.platform.in8(static_cast<std::uint16_t>(kConfigDataPort + (reg & 3)));
}

std::uint16_t mech1ReadWord0(Host& host, std::uint8_t bus, std::uint8_t device) {
    host.platform.out32(kConfigAddressPort, mech1Address(bus, device, 0));
    return host.platform.in16(kConfigDataPort);
}

std::uint32_t mech1ReadDword0(Host& host, std::uint8_t bus, std::uint8_t device) {
    host.platform.out32(kConfigAddressPort, mech1Address(bus, device, 0));
    // The vendor ID is in the low half, the device ID in the high half.
    return host.platform.in32(kConfigDataPort);
}

}  // namespace vorlex
