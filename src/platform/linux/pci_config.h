// Configuration space as the PCI BIOS offers it, on top of a raw backend: finding a device
// by its identifiers, and typed reads and writes with the BIOS status codes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/sysfs_tree.h"

namespace vorlex::linuxhw {

// Raw access to configuration space: whole byte ranges of one function, nothing else.
class ConfigBackend {
public:
    virtual ~ConfigBackend() = default;
    // The functions present, in bus, device, function order.
    virtual const std::vector<PciFunctionAddress>& functions() const = 0;
    virtual bool read(const PciFunctionAddress& address, unsigned offset,
                      std::span<std::uint8_t> data) = 0;
    virtual bool write(const PciFunctionAddress& address, unsigned offset,
                       std::span<const std::uint8_t> data) = 0;
};

// Decides whether a configuration write (function, register, width, value) may go out; a
// refused write is dropped (the BIOS reports nothing for writes the bus loses).
using ConfigWriteGuard =
    std::function<bool(const PciFunctionAddress&, unsigned reg, int width, std::uint32_t value)>;

class ConfigSpace {
public:
    explicit ConfigSpace(ConfigBackend& backend, ConfigWriteGuard guard = {})
        : backend_(backend), guard_(std::move(guard)) {}

    // The index-th function (counting from 0) with these identifiers, in bus, device,
    // function order.
    std::uint8_t findDevice(std::uint16_t deviceId, std::uint16_t vendorId, std::uint16_t index,
                            std::uint16_t& busDevFn);
    // width 1, 2 or 4, the register aligned to it. A function that is not there reads all
    // ones, as an unanswered configuration cycle does.
    std::uint8_t read(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                      std::uint32_t& value);
    std::uint8_t write(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                       std::uint32_t value);

    bool present(const PciFunctionAddress& address) const;

private:
    ConfigBackend& backend_;
    ConfigWriteGuard guard_;
};

PciFunctionAddress addressOf(std::uint8_t bus, std::uint8_t devfn);

}  // namespace vorlex::linuxhw
