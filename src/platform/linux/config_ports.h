// Configuration mechanism #1 (ports 0xCF8 and 0xCFC-0xCFF) served from configuration space,
// so that the program's port cycles never reach the chipset behind the kernel's back.
#pragma once

#include <cstdint>

#include "platform/linux/pci_config.h"

namespace vorlex::linuxhw {

class ConfigPorts {
public:
    explicit ConfigPorts(ConfigSpace& space) : space_(space) {}

    static bool serves(std::uint16_t port);
    // width 1, 2 or 4.
    std::uint32_t read(std::uint16_t port, int width);
    void write(std::uint16_t port, int width, std::uint32_t value);

    std::uint32_t latchedAddress() const { return address_; }

private:
    bool addressed(std::uint16_t port, int width, std::uint8_t& bus, std::uint8_t& devfn,
                   std::uint8_t& reg) const;

    ConfigSpace& space_;
    std::uint32_t address_ = 0;
};

}  // namespace vorlex::linuxhw
