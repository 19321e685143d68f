#include "sim/machine.h"

#include <algorithm>

namespace vorlex::sim {
namespace {

constexpr std::uint16_t kConfigAddressPort = 0xCF8;
constexpr std::uint16_t kConfigDataPort = 0xCFC;
constexpr std::uint32_t kConfigEnable = 0x80000000;
constexpr std::uint16_t kSystemControlPortB = 0x61;
constexpr std::uint8_t kRefreshToggle = 0x10;
constexpr std::uint8_t kPortBWritable = 0x0F;
constexpr std::uint64_t kRefreshHalfPeriodNs = 15000;  // bit 4 of port 0x61 changes every 15 us
constexpr std::uint16_t kBusDelayPort = 0xEB;
constexpr std::uint64_t kTicksPerDay = 0x1800B0;
constexpr std::uint64_t kMicrosecondsPerDay = 86400ULL * 1000000ULL;

}  // namespace

Machine::Machine(MachineConfig config)
    : config_(std::move(config)), layout_(firmwareLayout(config_)), trace_(clock_) {
    // cards_ and devices_ own the objects, while functions_ holds bare pointers into them. The
    // pointers stay good because each object sits behind its own unique_ptr and neither list
    // changes after construction.
    for (std::size_t i = 0; i < config_.cards.size(); ++i)
        cards_.push_back(makeCard(*this, config_.cards[i], static_cast<int>(i)));
    for (const DeviceConfig& d : config_.devices)
        devices_.push_back(std::make_unique<PciFunction>(d.bus, d.slot, d.vendor, d.device,
                                                         d.classCode, 0, Link::NoCapabilities));
    for (auto& card : cards_) functions_.push_back(card.get());
    for (auto& device : devices_) functions_.push_back(device.get());
    std::sort(functions_.begin(), functions_.end(), [](const PciFunction* a, const PciFunction* b) {
        return a->bus() != b->bus() ? a->bus() < b->bus() : a->slot() < b->slot();
    });
    for (PciFunction* f : functions_) f->setConfigChangedHook(&Machine::configChanged, this);
}

// Static with a void pointer so that it can serve as a plain function hook. It does no rebuilding
// itself, so a burst of register writes costs one rebuild at the next decode.
void Machine::configChanged(void* self) { static_cast<Machine*>(self)->decodingStale_ = true; }

void Machine::stopAfterAccess() {
    if (clock_.nanoseconds() > powerCutNs_ && powerCutNs_ <= timeLimitNs_) {
        --accesses_;  // the access that would have ended after the cut never happened
        cutPower();
    }
    // The stop is thrown once; the clean-up while it unwinds runs on, within its own limit.
    timeLimitNs_ = clock_.nanoseconds() + kCleanUpAfterStopNs;
    stopNs_ = std::min(timeLimitNs_, powerCutNs_);
    throw SimulationStop{kStatusTimeLimit, "the run went past one hour of virtual time and was stopped"};
}

void Machine::cutPower() {
    clock_.standAt(powerCutNs_);
    powerWasCut_ = true;
    // Whatever runs from here on (atCut's own work) is no longer the program's.
    powerCutNs_ = kNoPowerCut;
    stopNs_ = kNoPowerCut;
    trace_.event("power-cut");
    if (atPowerCut_) atPowerCut_();
    throw SimulationStop{kStatusPowerCut, "the power was cut"};
}

PciFunction* Machine::function(std::uint8_t bus, std::uint8_t devfn) {
    if ((devfn & 7) != 0) return nullptr;
    const auto slot = static_cast<std::uint8_t>(devfn >> 3);
    for (PciFunction* f : functions_)
        if (f->bus() == bus && f->slot() == slot) return f;
    return nullptr;
}

std::uint32_t Machine::configRead(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg,
                                  int width) {
    cost(kCosts.configAccess);
    PciFunction* f = function(bus, devfn);
    return f ? f->configRead(reg, width) : unclaimedRead(width);
}

void Machine::configWrite(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                          std::uint32_t value) {
    cost(kCosts.configAccess);
    if (PciFunction* f = function(bus, devfn)) f->configWrite(reg, width, value);
}

// Walks functions_ in its sorted order and counts matches from zero, so index 1 gives the second
// of two identical cards. The result packs the bus above devfn: bus 1, slot 3 gives 0x0118. On
// false, busDevFn is left untouched.
bool Machine::findDevice(std::uint16_t deviceId, std::uint16_t vendorId, std::uint16_t index,
                         std::uint16_t& busDevFn) {
    cost(kCosts.configAccess);
    std::uint16_t seen = 0;
    for (PciFunction* f : functions_) {
        if (f->vendorId() != vendorId || f->deviceId() != deviceId) continue;
        if (seen++ == index) {
            busDevFn = static_cast<std::uint16_t>(f->bus() << 8 | f->slot() << 3);
            return true;
        }
    }
    return false;
}

void Machine::rebuildDecoding() {
    memoryRegions_.clear();
    ioRegions_.clear();
    // ROMs go in during a pass of their own, because searchMemory returns the first match and list
    // order is therefore priority. Merging the two loops would let one card's BAR hide a later
    // card's ROM.
    for (PciFunction* f : functions_) {
        if (f->memoryDecode() && f->romSize() != 0 && f->romEnabled())
            memoryRegions_.push_back({f->romBase(), f->romSize(), f, kRomRegion});
    }
    for (PciFunction* f : functions_) {
        for (int bar = 0; bar < kBarCount; ++bar) {
            const BarSpec& spec = f->barSpec(bar);
            if (spec.size == 0) continue;
            const Region region{f->barBase(bar), spec.size, f, bar};
            if (spec.io && f->ioDecode()) ioRegions_.push_back(region);
            // A memory BAR at base 0 claims nothing, even with memory decoding on.
            if (!spec.io && f->memoryDecode() && region.base != 0) memoryRegions_.push_back(region);
        }
    }
    // Marks the regions that no earlier one overlaps. A ROM at 0xE0000000 of size 0x10000 and a
    // BAR at 0xE0008000 share addresses, so the BAR is not unshadowed. The ends are 64-bit because
    // a region reaching the top of the address space, such as 0xFFFF0000 plus 0x10000, would wrap
    // to 0 in 32 bits.
    for (std::size_t i = 0; i < memoryRegions_.size(); ++i) {
        Region& r = memoryRegions_[i];
        r.unshadowed = true;
        for (std::size_t j = 0; j < i; ++j) {
            const Region& earlier = memoryRegions_[j];
            const std::uint64_t rEnd = std::uint64_t{r.base} + r.size;
            const std::uint64_t earlierEnd = std::uint64_t{earlier.base} + earlier.size;
            if (r.base < earlierEnd && earlier.base < rEnd) r.unshadowed = false;
        }
    }
    // The remembered index refers to the old list and must be dropped with it.
    lastMemoryRegion_ = kNoRegion;
    decodingStale_ = false;
}

const Machine::Region* Machine::searchMemory(std::uint32_t physical) {
    if (decodingStale_) rebuildDecoding();
    const std::size_t count = memoryRegions_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Region& r = memoryRegions_[i];
        if (physical - r.base < r.size) {
            // Only an unshadowed region may be remembered. decodeMemory tries the remembered one
            // before all others, so a shadowed one would answer addresses that belong to an
            // earlier region.
            if (r.unshadowed) lastMemoryRegion_ = i;
            return &r;
        }
    }
    return nullptr;
}

const Machine::Region* Machine::decodeIo(std::uint16_t port) {
    if (decodingStale_) rebuildDecoding();
    for (const Region& r : ioRegions_)
        if (port >= r.base && port - r.base < r.size) return &r;
    return nullptr;
}

std::uint32_t Machine::portRead(std::uint16_t port, int width) {
    cost(kCosts.portAccess);
    // The refresh toggle first: the waits poll it more than all other ports together.
    if (port == kSystemControlPortB) {
        // The level follows from the clock alone: 0 up to 14999 ns, 1 from 15000 to 29999 ns, and
        // so on. Since each read advances the clock, a polling loop does see it change.
        const bool toggle = (clock_.nanoseconds() / kRefreshHalfPeriodNs) & 1;
        return static_cast<std::uint32_t>(portB_ | (toggle ? kRefreshToggle : 0));
    }
    // The data ports are tested before decodeIo, so an I/O BAR placed over them never sees these
    // accesses. With the enable bit clear the read gives all ones.
    if (port >= kConfigDataPort && port < kConfigDataPort + 4) {
        if (!(configAddress_ & kConfigEnable)) return unclaimedRead(width);
        const auto bus = static_cast<std::uint8_t>(configAddress_ >> 16);
        const auto devfn = static_cast<std::uint8_t>(configAddress_ >> 8);
        // The port's offset selects the byte within the latched dword. With 0x80001810 latched,
        // port 0xCFE reaches bus 0, devfn 0x18 (slot 3), register 0x12.
        const auto reg = static_cast<std::uint8_t>((configAddress_ & 0xFC) + (port - kConfigDataPort));
        PciFunction* f = function(bus, devfn);
        return f ? f->configRead(reg, width) : unclaimedRead(width);
    }
    if (port == kConfigAddressPort && width == 4) return configAddress_;
    if (const Region* r = decodeIo(port)) return r->function->ioRead(r->region, port - r->base, width);
    return unclaimedRead(width);
}

void Machine::portWrite(std::uint16_t port, int width, std::uint32_t value) {
    cost(kCosts.portAccess);  // a write to port 0xEB is nothing but this delay
    // Only a 4-byte write loads the latch; a narrower one goes on to decodeIo like any other port.
    if (port == kConfigAddressPort && width == 4) {
        configAddress_ = value;
        return;
    }
    if (port >= kConfigDataPort && port < kConfigDataPort + 4) {
        if (!(configAddress_ & kConfigEnable)) return;
        const auto bus = static_cast<std::uint8_t>(configAddress_ >> 16);
        const auto devfn = static_cast<std::uint8_t>(configAddress_ >> 8);
        const auto reg = static_cast<std::uint8_t>((configAddress_ & 0xFC) + (port - kConfigDataPort));
        if (PciFunction* f = function(bus, devfn)) f->configWrite(reg, width, value);
        return;
    }
    if (port == kSystemControlPortB) {
        // The refresh bit is masked off here, so the toggle that portRead ORs in is never stuck at
        // 1.
        portB_ = static_cast<std::uint8_t>(value & kPortBWritable);
        return;
    }
    if (port == kBusDelayPort) return;
    if (const Region* r = decodeIo(port)) r->function->ioWrite(r->region, port - r->base, width, value);
}

bool Machine::refusesMapping(std::uint32_t physical, std::uint32_t size) const {
    for (const PciFunction* f : functions_)
        if (f->refusesMapping(physical, size)) return true;
    return false;
}

std::uint32_t Machine::biosTicks() {
    passTime(kCosts.clockRead);
    const std::uint64_t elapsed = clock_.microseconds() % kMicrosecondsPerDay * kTicksPerDay / kMicrosecondsPerDay;
    return static_cast<std::uint32_t>((config_.ticks + elapsed) % kTicksPerDay);
}

void Machine::finishTrace() {
    // "program-done CARD BYTES" at the time the card's part took the last byte it programmed
    // (the end of a flash, for the time from the erase line to it).
    for (const auto& card : cards_)
        if (card->bytesProgrammed() > 0)
            trace_.eventAt(card->lastProgrammedNs() / 1000,
                           format("program-done %d %llu", card->index(),
                                  static_cast<unsigned long long>(card->bytesProgrammed())));
    trace_.line(format("end %llu accesses=%llu", static_cast<unsigned long long>(clock_.microseconds()),
                       static_cast<unsigned long long>(accesses_)));
    for (const auto& card : cards_) {
        std::string line = format("card %d command=0x%04x bar0=0x%08x rom=0x%08x erases=%u programmed=%llu",
                                  card->index(), card->command(), card->rawRegister32(cfg::kBar0),
                                  card->rawRegister32(cfg::kExpansionRom), card->chipErases(),
                                  static_cast<unsigned long long>(card->bytesProgrammed()));
        if (const auto clock = card->hostClock()) line += format(" host_clock=0x%08x", *clock);
        if (const auto open = card->romWritePathOpen()) line += *open ? " write_path=open" : " write_path=closed";
        trace_.line(line);
    }
}

}  // namespace vorlex::sim
