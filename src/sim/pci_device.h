// A PCI function on the simulated bus: a type-0 configuration header with its writable
// fields, base address registers with sizing, the expansion ROM base register and the
// command register's decode enables. Card models derive from it and answer the accesses
// that reach their BARs and ROM window, seeing offsets and access widths only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vorlex::sim {

// Standard configuration registers.
namespace cfg {
inline constexpr std::uint8_t kVendorId = 0x00;
inline constexpr std::uint8_t kDeviceId = 0x02;
inline constexpr std::uint8_t kCommand = 0x04;
inline constexpr std::uint8_t kStatus = 0x06;
inline constexpr std::uint8_t kRevision = 0x08;
inline constexpr std::uint8_t kClassCode = 0x09;  // programming interface, sub-class, base class
inline constexpr std::uint8_t kCacheLineSize = 0x0C;
inline constexpr std::uint8_t kLatencyTimer = 0x0D;
inline constexpr std::uint8_t kHeaderType = 0x0E;
inline constexpr std::uint8_t kBar0 = 0x10;
inline constexpr std::uint8_t kSubsystemVendorId = 0x2C;
inline constexpr std::uint8_t kExpansionRom = 0x30;
inline constexpr std::uint8_t kCapabilitiesPointer = 0x34;
inline constexpr std::uint8_t kInterruptLine = 0x3C;
inline constexpr std::uint16_t kCommandIoSpace = 0x0001;
inline constexpr std::uint16_t kCommandMemorySpace = 0x0002;
inline constexpr std::uint16_t kCommandBusMaster = 0x0004;
inline constexpr std::uint16_t kStatusCapabilities = 0x0010;
inline constexpr std::uint32_t kRomDecodeEnable = 0x00000001;
inline constexpr std::uint8_t kCapPowerManagement = 0x01;
inline constexpr std::uint8_t kCapAgp = 0x02;
inline constexpr std::uint8_t kCapPciExpress = 0x10;
}  // namespace cfg

enum class Link { Agp, PciExpress, PlainPci, NoCapabilities };

// The region of a memory or I/O access: a BAR index 0..5, or the expansion ROM.
inline constexpr int kRomRegion = 6;
inline constexpr int kBarCount = 6;

struct BarSpec {
    std::uint32_t size = 0;  // 0: not implemented
    bool io = false;
    bool prefetchable = false;
};

class PciFunction {
public:
    PciFunction(std::uint8_t bus, std::uint8_t slot, std::uint16_t vendor, std::uint16_t device,
                std::uint32_t classCode, std::uint8_t revision, Link link);
    virtual ~PciFunction() = default;

    std::uint8_t bus() const { return bus_; }
    std::uint8_t slot() const { return slot_; }
    std::uint16_t vendorId() const { return readRaw16(cfg::kVendorId); }
    std::uint16_t deviceId() const { return readRaw16(cfg::kDeviceId); }

    // Configuration access of 1, 2 or 4 bytes at a register aligned for that width.
    std::uint32_t configRead(std::uint8_t reg, int width) const;
    void configWrite(std::uint8_t reg, int width, std::uint32_t value);

    // Decode state.
    std::uint16_t command() const { return readRaw16(cfg::kCommand); }
    bool memoryDecode() const { return command() & cfg::kCommandMemorySpace; }
    bool ioDecode() const { return command() & cfg::kCommandIoSpace; }
    const BarSpec& barSpec(int index) const { return bars_[static_cast<std::size_t>(index)]; }
    std::uint32_t barBase(int index) const;
    std::uint32_t romBase() const { return readRaw32(cfg::kExpansionRom) & ~romSizeMaskLow(); }
    bool romEnabled() const { return readRaw32(cfg::kExpansionRom) & cfg::kRomDecodeEnable; }
    std::uint32_t romSize() const { return romSize_; }
    std::uint32_t rawRegister32(std::uint8_t reg) const { return readRaw32(reg); }

    // Accesses that reach the function's regions (offset within the region).
    virtual std::uint32_t memoryRead(int region, std::uint32_t offset, int width);
    virtual void memoryWrite(int region, std::uint32_t offset, int width, std::uint32_t value);
    virtual std::uint32_t ioRead(int bar, std::uint32_t offset, int width);
    virtual void ioWrite(int bar, std::uint32_t offset, int width, std::uint32_t value);
    // Whether the platform refuses to map a physical range that touches this function.
    virtual bool refusesMapping(std::uint32_t physical, std::uint32_t size) const;

    // Set by the machine: called after every configuration write, so decoding can follow.
    void setConfigChangedHook(void (*hook)(void*), void* context) {
        hook_ = hook;
        hookContext_ = context;
    }

protected:
    // Firmware set-up: the BARs a card implements and the addresses firmware gave them.
    void defineBar(int index, BarSpec spec, std::uint32_t base);
    void defineRom(std::uint32_t size, std::uint32_t base, bool enabled);
    void setRaw8(std::uint8_t reg, std::uint8_t value) { config_[reg] = value; }
    void setRaw16(std::uint8_t reg, std::uint16_t value);
    void setRaw32(std::uint8_t reg, std::uint32_t value);
    void setWritable(std::uint8_t reg, int width, std::uint32_t mask);
    std::uint8_t readRaw8(std::uint8_t reg) const { return config_[reg]; }
    std::uint16_t readRaw16(std::uint8_t reg) const;
    std::uint32_t readRaw32(std::uint8_t reg) const;

private:
    std::uint32_t romSizeMaskLow() const { return romSize_ ? romSize_ - 1 : 0xFFFFFFFF; }
    void buildCapabilities(Link link);

    std::uint8_t bus_;
    std::uint8_t slot_;
    std::array<std::uint8_t, 256> config_{};
    std::array<std::uint8_t, 256> writable_{};
    std::array<BarSpec, kBarCount> bars_{};
    std::uint32_t romSize_ = 0;
    void (*hook_)(void*) = nullptr;
    void* hookContext_ = nullptr;
};

}  // namespace vorlex::sim
