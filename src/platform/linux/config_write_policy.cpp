#include "platform/linux/config_write_policy.h"

#include <array>
#include <cstdio>

namespace vorlex::linuxhw {
namespace {

constexpr unsigned kRegFirstBar = 0x10;
constexpr unsigned kRegRomBase = 0x30;
constexpr unsigned kRegisterBytes = 4;
constexpr unsigned kBitsPerByte = 8;
constexpr std::uint32_t kBarIoSpace = 0x1;
constexpr std::uint32_t kBarTypeMask = 0x6;
constexpr std::uint32_t kBarType64 = 0x4;
constexpr std::uint32_t kMemoryBarAddressMask = 0xFFFFFFF0;
constexpr std::uint32_t kRomBaseAddressMask = 0xFFFFF800;
constexpr std::uint32_t kRomDecodeEnable = 0x1;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;
constexpr unsigned kHighHalfShift = 32;
// A range whose length the kernel does not show is taken as long as the window the program
// maps at it, 128 KiB: the least it will reach.
constexpr std::uint64_t kUnknownRangeBytes = 0x20000;

unsigned barRegister(int index) { return kRegFirstBar + kRegisterBytes * static_cast<unsigned>(index); }

// Lays the low width bytes of value over current, starting at byte offset. With current
// 0xE0000000, offset 2, width 2 and value 0xD000 the result is 0xD0000000. offset + width must not
// exceed 4, since a shift by 32 or more is undefined.
std::uint32_t merged(std::uint32_t current, unsigned offset, int width, std::uint32_t value) {
    std::uint32_t result = current;
    for (unsigned i = 0; i < static_cast<unsigned>(width); ++i) {
        const unsigned shift = kBitsPerByte * (offset + i);
        result = (result & ~(0xFFu << shift)) | ((value >> (kBitsPerByte * i) & 0xFFu) << shift);
    }
    return result;
}

// Bit 0 clear means memory; type bits 2-1 equal to binary 10 mean that the address continues in
// the next register.
bool isMemory64(std::uint32_t bar) {
    return (bar & kBarIoSpace) == 0 && (bar & kBarTypeMask) == kBarType64;
}

std::string hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

constexpr int kAddressDigits = 8;

std::string range(std::uint64_t first, std::uint64_t last) {
    return hex(first, kAddressDigits) + "-" + hex(last, kAddressDigits);
}

// The BAR number doubles as the index into the resource table. A missing or non-memory entry gives
// the assumed length, not zero, because callers compute first + length - 1.
std::uint64_t lengthOf(const FunctionIdentity& function, int index) {
    const auto i = static_cast<std::size_t>(index);
    if (i < function.resources.size() && function.resources[i].isMemory())
        return function.resources[i].size();
    return kUnknownRangeBytes;
}

// All address bits set with the decoder on: no sizing write (which leaves the decoder off)
// but the ROM switched on at the top of the address space, where the firmware's own flash is.
bool romDecoderOnAtTheTop(std::uint32_t romBase) {
    return (romBase & kRomDecodeEnable) != 0 && (romBase & kRomBaseAddressMask) == kRomBaseAddressMask;
}

}  // namespace

// Both must match: another function of the same card, such as its audio, carries the vendor but a
// different base class.
bool drivenByTheProgram(const FunctionIdentity& function) {
    return function.baseClass == kBaseClassDisplay &&
           (function.vendor == kVendorAti || function.vendor == kVendorNvidia);
}

ConfigWritePolicy::ConfigWritePolicy(ConfigBackend& backend, std::vector<FunctionIdentity> functions,
                                     MemoryMap memoryMap, std::function<void(const std::string&)> report)
    : backend_(backend),
      functions_(std::move(functions)),
      memoryMap_(std::move(memoryMap)),
      report_(std::move(report)) {}

const FunctionIdentity* ConfigWritePolicy::identity(const PciFunctionAddress& function) const {
    for (const FunctionIdentity& f : functions_)
        if (f.address == function) return &f;
    return nullptr;
}

std::optional<std::uint32_t> ConfigWritePolicy::readRegister(const PciFunctionAddress& function,
                                                             unsigned reg) {
    std::array<std::uint8_t, kRegisterBytes> bytes{};
    if (!backend_.read(function, reg, bytes)) return std::nullopt;
    std::uint32_t value = 0;
    // Configuration space is little-endian, so the bytes are folded from the last to the first: 00
    // 00 00 E0 becomes 0xE0000000.
    for (std::size_t i = kRegisterBytes; i-- > 0;) value = value << kBitsPerByte | bytes[i];
    return value;
}

void ConfigWritePolicy::tellOnce(const std::string& line) {
    // The whole text is the key, so the same register refused for another range is told again.
    if (told_.insert(line).second) report_(line);
}

bool ConfigWritePolicy::drives(const PciFunctionAddress& function) const {
    const FunctionIdentity* id = identity(function);
    return id != nullptr && drivenByTheProgram(*id);
}

std::string ConfigWritePolicy::notDrivenLine(const PciFunctionAddress& function,
                                             const std::string& consequence) const {
    const FunctionIdentity* id = identity(function);
    // Base class 0x03 and subclass 0x00 print as 0x0300; a function the kernel did not list prints
    // zeros.
    const unsigned classCode = id == nullptr ? 0 : static_cast<unsigned>(id->baseClass << kBitsPerByte | id->subClass);
    return sysfsName(function) + " (vendor " + hex(id == nullptr ? 0 : id->vendor, 4) + ", class " +
           hex(classCode, 4) + ") is no ATI or NVIDIA display controller, the only devices vorlex works on: " +
           consequence;
}

bool ConfigWritePolicy::mayWriteTo(const PciFunctionAddress& function) {
    if (drives(function)) return true;
    if (toldNotDriven_.insert(function).second)
        report_(notDrivenLine(function, "its configuration writes are dropped"));
    return false;
}

bool ConfigWritePolicy::misplaced(const PciFunctionAddress& function) const {
    // The set sorts by function and then register, so searching from register 0 lands on the
    // function's first refused register, if it has one.
    const auto from = refused_.lower_bound({function, 0});
    return from != refused_.end() && from->first == function;
}

bool ConfigWritePolicy::otherRangeRefused(const PciFunctionAddress& function, unsigned reg) const {
    for (auto it = refused_.lower_bound({function, 0}); it != refused_.end() && it->first == function; ++it)
        if (it->second != reg) return true;
    return false;
}

std::optional<ConfigWritePolicy::Placement> ConfigWritePolicy::placementOf(const FunctionIdentity& function,
                                                                           unsigned reg, std::uint32_t value,
                                                                           bool& sizing) {
    sizing = false;
    if (reg == kRegRomBase) {
        // Off, the ROM places nothing: sizing writes the address bits with the decoder off.
        if ((value & kRomDecodeEnable) == 0) return std::nullopt;
        const std::uint64_t first = value & kRomBaseAddressMask;
        return Placement{"the expansion ROM", first, first + lengthOf(function, kRomResourceIndex) - 1};
    }
    // The BARs in order, a 64-bit one taking two registers, to see which this one is.
    const PciFunctionAddress& address = function.address;
    for (int index = 0; index < kBarCount; ++index) {
        const auto low = readRegister(address, barRegister(index));
        if (!low) return std::nullopt;
        const bool wide = isMemory64(*low) && index + 1 < kBarCount;
        const unsigned lowRegister = barRegister(index);
        const unsigned highRegister = barRegister(index + 1);
        if (reg != lowRegister && !(wide && reg == highRegister)) {
            if (wide) ++index;
            continue;
        }
        if (reg == lowRegister && (*low & kBarIoSpace) != 0) return std::nullopt;  // ports, not memory
        std::uint64_t first = 0;
        if (reg == lowRegister) {
            if ((value & kMemoryBarAddressMask) == kMemoryBarAddressMask) {
                sizing = true;
                return std::nullopt;
            }
            first = value & kMemoryBarAddressMask;
            if (wide) {
                const auto high = readRegister(address, highRegister);
                if (!high) return std::nullopt;
                first |= static_cast<std::uint64_t>(*high) << kHighHalfShift;
            }
        } else {
            if (value == kAllOnes) {
                sizing = true;
                return std::nullopt;
            }
            first = static_cast<std::uint64_t>(value) << kHighHalfShift | (*low & kMemoryBarAddressMask);
        }
        const std::uint64_t length = lengthOf(function, index);
        // A range that would run past the top of the address space ends there.
        const std::uint64_t last = first + (length - 1) < first ? ~std::uint64_t{0} : first + (length - 1);
        return Placement{"BAR " + std::to_string(index), first, last};
    }
    return std::nullopt;
}

// An empty result lets the placement pass; otherwise the text is the finished line to report.
std::optional<std::string> ConfigWritePolicy::whyRefused(const FunctionIdentity& function,
                                                         const Placement& placement) const {
    std::vector<std::uint64_t> ownStarts;
    for (const Resource& r : function.resources) {
        if (!r.isMemory()) continue;
        // Tested before the map is needed, so a placement within the card's own ranges passes even
        // when the map could not be had.
        if (placement.first >= r.start && placement.last <= r.end) return std::nullopt;
        // These addresses let rangeInTheWay recognise the bus windows that lead to this device.
        ownStarts.push_back(r.start);
    }
    const std::string head = sysfsName(function.address) + ": " + placement.what + " would cover " +
                             range(placement.first, placement.last);
    const std::string tail = "; the write is dropped and the card keeps its ranges";
    // Without a map the doubt counts against the write.
    if (!memoryMap_.entries)
        return head + ", outside the ranges the kernel gave the card, and what lies there cannot be told: " +
               memoryMap_.whyNot + tail;
    const auto inTheWay =
        rangeInTheWay(*memoryMap_.entries, placement.first, placement.last, function.address, ownStarts);
    if (!inTheWay) return std::nullopt;
    return head + ", over " + range(inTheWay->start, inTheWay->end) + ", which the kernel has given to \"" +
           inTheWay->name + "\"" + tail;
}

bool ConfigWritePolicy::allow(const PciFunctionAddress& function, unsigned reg, int width, std::uint32_t value) {
    const unsigned dword = reg & ~(kRegisterBytes - 1);
    const bool bar = dword >= kRegFirstBar && dword < barRegister(kBarCount);
    if (!bar && dword != kRegRomBase) return true;
    const FunctionIdentity* id = identity(function);
    if (id == nullptr) return false;
    const auto key = std::make_pair(function, dword);
    const auto current = readRegister(function, dword);
    if (!current) {
        tellOnce("cannot read register " + hex(dword, 2) + " of " + sysfsName(function) +
                 ", so where a write to it would place the card cannot be told; the write is dropped");
        return false;
    }
    const std::uint32_t next = merged(*current, reg - dword, width, value);
    const std::uint32_t original = originals_.try_emplace(key, *current).first->second;
    if (next == original) {
        refused_.erase(key);
        return true;
    }
    if (dword == kRegRomBase && romDecoderOnAtTheTop(next)) {
        refused_.insert(key);
        tellOnce(sysfsName(function) + ": the expansion ROM would be switched on at the top of the address space (" +
                 hex(next, kAddressDigits) +
                 " in its base register: every address bit set with the decoder on, which no sizing write does); "
                 "the write is dropped and the card keeps its ranges");
        return false;
    }
    bool sizing = false;
    const auto placement = placementOf(*id, dword, next, sizing);
    if (!placement) {
        if (!sizing) refused_.erase(key);
        return true;
    }
    // Another of its ranges is not where the program believes: what it places now would be
    // relative to that. The refusal was told; this write goes the same way without a word.
    if (otherRangeRefused(function, dword)) return false;
    if (const auto why = whyRefused(*id, *placement)) {
        refused_.insert(key);
        tellOnce(*why);
        return false;
    }
    refused_.erase(key);
    return true;
}

}  // namespace vorlex::linuxhw
