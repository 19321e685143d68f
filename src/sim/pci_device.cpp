/*
 * Keeps the 256-byte configuration space of a simulated PCI function as two parallel arrays, the
 * values and a mask of the bits software may change. Set-up code uses the raw setters, which
 * ignore the mask, while configWrite obeys it and then calls the hook. BAR sizing falls out of the
 * mask and needs no state of its own. The default region accesses behave like an empty bus: reads
 * give all ones and writes are dropped.
 */
#include "sim/pci_device.h"

namespace vorlex::sim {
namespace {

constexpr std::uint8_t kCapabilityListStart = 0x40;
constexpr std::uint8_t kSecondCapability = 0x50;
constexpr std::uint16_t kWritableCommandBits = 0x0547;  // I/O, memory, master, parity, SERR, INTx
constexpr std::uint32_t kMemoryBarTypeBits = 0xF;
constexpr std::uint32_t kIoBarTypeBits = 0x3;
constexpr std::uint32_t kPrefetchable = 0x8;
constexpr std::uint32_t kIoSpaceIndicator = 0x1;

}  // namespace

PciFunction::PciFunction(std::uint8_t bus, std::uint8_t slot, std::uint16_t vendor,
                         std::uint16_t device, std::uint32_t classCode, std::uint8_t revision,
                         Link link)
    : bus_(bus), slot_(slot) {
    setRaw16(cfg::kVendorId, vendor);
    setRaw16(cfg::kDeviceId, device);
    config_[cfg::kRevision] = revision;
    // Lowest byte first: a class code of 0x030000 puts 0x03, the base class, in the last of the
    // three registers.
    config_[cfg::kClassCode] = static_cast<std::uint8_t>(classCode);
    config_[cfg::kClassCode + 1] = static_cast<std::uint8_t>(classCode >> 8);
    config_[cfg::kClassCode + 2] = static_cast<std::uint8_t>(classCode >> 16);
    config_[cfg::kHeaderType] = 0x00;
    setWritable(cfg::kCommand, 2, kWritableCommandBits);
    setWritable(cfg::kCacheLineSize, 1, 0xFF);
    setWritable(cfg::kLatencyTimer, 1, 0xFF);
    setWritable(cfg::kInterruptLine, 1, 0xFF);
    buildCapabilities(link);
}

void PciFunction::buildCapabilities(Link link) {
    if (link == Link::NoCapabilities) return;
    setRaw16(cfg::kStatus, cfg::kStatusCapabilities);
    config_[cfg::kCapabilitiesPointer] = kCapabilityListStart;
    // Power management first, so the program really walks the list.
    config_[kCapabilityListStart] = cfg::kCapPowerManagement;
    config_[kCapabilityListStart + 2] = 0x02;  // PM version 1.1
    // The next pointer at 0x41 is still 0 here, which ends the list after power management.
    if (link == Link::PlainPci) return;
    config_[kCapabilityListStart + 1] = kSecondCapability;
    if (link == Link::Agp) {
        config_[kSecondCapability] = cfg::kCapAgp;
        config_[kSecondCapability + 2] = 0x30;  // AGP 3.0
    } else {
        config_[kSecondCapability] = cfg::kCapPciExpress;
        config_[kSecondCapability + 2] = 0x02;  // capability version 2
    }
}

std::uint16_t PciFunction::readRaw16(std::uint8_t reg) const {
    // The wrap to 0xFF keeps the index inside the array when reg is the last byte.
    return static_cast<std::uint16_t>(config_[reg] | config_[(reg + 1) & 0xFF] << 8);
}

std::uint32_t PciFunction::readRaw32(std::uint8_t reg) const {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | config_[(reg + i) & 0xFF];
    return value;
}

void PciFunction::setRaw16(std::uint8_t reg, std::uint16_t value) {
    config_[reg] = static_cast<std::uint8_t>(value);
    config_[(reg + 1) & 0xFF] = static_cast<std::uint8_t>(value >> 8);
}

void PciFunction::setRaw32(std::uint8_t reg, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) config_[(reg + i) & 0xFF] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PciFunction::setWritable(std::uint8_t reg, int width, std::uint32_t mask) {
    for (int i = 0; i < width; ++i) writable_[(reg + i) & 0xFF] = static_cast<std::uint8_t>(mask >> (8 * i));
}

std::uint32_t PciFunction::configRead(std::uint8_t reg, int width) const {
    if (width == 1) return readRaw8(reg);
    if (width == 2) return readRaw16(reg);
    return readRaw32(reg);
}

// Goes byte by byte, so a narrow write leaves the neighbouring registers alone.
void PciFunction::configWrite(std::uint8_t reg, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i) {
        const std::size_t at = (reg + i) & 0xFF;
        const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
        // Read-only bits keep their value: writing 0xFFFF to a zero command register stores
        // 0x0547.
        config_[at] = static_cast<std::uint8_t>((config_[at] & ~writable_[at]) | (byte & writable_[at]));
    }
    // Runs after the last byte is stored, so the hook sees the whole new value, and runs even when
    // no bit changed.
    if (hook_ != nullptr) hook_(hookContext_);
}

// The size must be a power of two, because size - 1 serves as the mask of offset bits.
void PciFunction::defineBar(int index, BarSpec spec, std::uint32_t base) {
    bars_[static_cast<std::size_t>(index)] = spec;
    const auto reg = static_cast<std::uint8_t>(cfg::kBar0 + 4 * index);
    const std::uint32_t typeBits = spec.io ? kIoBarTypeBits : kMemoryBarTypeBits;
    std::uint32_t fixed = spec.io ? kIoSpaceIndicator : (spec.prefetchable ? kPrefetchable : 0);
    setRaw32(reg, (base & ~(spec.size - 1) & ~typeBits) | fixed);
    // For 128 MiB the mask is 0xF8000000, so after writing 0xFFFFFFFF a program reads back
    // 0xF8000000 plus the type bits and derives the size from it.
    setWritable(reg, 4, ~(spec.size - 1) & ~typeBits);
}

void PciFunction::defineRom(std::uint32_t size, std::uint32_t base, bool enabled) {
    romSize_ = size;
    // Bits 1 to 10 are never address bits in this register, whatever the size. For 128 KiB the
    // result is 0xFFFE0000.
    const std::uint32_t addressBits = ~(size - 1) & 0xFFFFF800;
    setRaw32(cfg::kExpansionRom, (base & addressBits) | (enabled ? cfg::kRomDecodeEnable : 0));
    setWritable(cfg::kExpansionRom, 4, addressBits | cfg::kRomDecodeEnable);
}

// Strips the type bits, so a prefetchable BAR holding 0xD8000008 gives 0xD8000000. It does not
// look at whether decoding is enabled.
std::uint32_t PciFunction::barBase(int index) const {
    const BarSpec& spec = barSpec(index);
    const std::uint32_t raw = readRaw32(static_cast<std::uint8_t>(cfg::kBar0 + 4 * index));
    return raw & ~(spec.io ? kIoBarTypeBits : kMemoryBarTypeBits);
}

std::uint32_t PciFunction::memoryRead(int, std::uint32_t, int width) {
    return width == 4 ? 0xFFFFFFFF : (width == 2 ? 0xFFFF : 0xFF);
}

void PciFunction::memoryWrite(int, std::uint32_t, int, std::uint32_t) {}

std::uint32_t PciFunction::ioRead(int, std::uint32_t, int width) {
    return width == 4 ? 0xFFFFFFFF : (width == 2 ? 0xFFFF : 0xFF);
}

void PciFunction::ioWrite(int, std::uint32_t, int, std::uint32_t) {}

bool PciFunction::refusesMapping(std::uint32_t, std::uint32_t) const { return false; }

}  // namespace vorlex::sim
