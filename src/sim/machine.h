// The simulated PC: virtual clock, PCI bus, I/O ports, physical address space, and the run's
// trace and counters. Nothing in it sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/card.h"
#include "sim/clock.h"
#include "sim/firmware_layout.h"
#include "sim/machine_config.h"
#include "sim/pci_device.h"
#include "sim/trace.h"

namespace vorlex::sim {

// Stops the simulated run: the program did what no PC lets it do (a released window used,
// an access outside a window), waited for a key that standard input does not hold, ran
// past the virtual time limit, or the power was cut.
struct SimulationStop {
    int status;
    std::string message;
};

inline constexpr int kStatusKeysEnded = 125;
inline constexpr int kStatusProgramFault = 120;
inline constexpr int kStatusTimeLimit = 124;
inline constexpr int kStatusPowerCut = 121;
inline constexpr std::uint64_t kVirtualTimeLimitNs = 3600ULL * 1000000000ULL;  // one hour
// Once a run is stopped at its limit, the program's own clean-up (closing the adapter while
// the stop unwinds) may take this much more before the machine stops it again: a clean-up
// that is refused at its first access would throw out of a destructor.
inline constexpr std::uint64_t kCleanUpAfterStopNs = 60ULL * 1000000000ULL;  // one minute
inline constexpr std::uint32_t kRamTop = 0x100000;  // below 1 MiB: RAM, nothing decodes

// What an access of this width reads where nothing drives the bus.
inline std::uint32_t unclaimedRead(int width) { return width == 4 ? 0xFFFFFFFF : (width == 2 ? 0xFFFF : 0xFF); }

class Machine {
public:
    explicit Machine(MachineConfig config);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    VirtualClock& clock() { return clock_; }
    Trace& trace() { return trace_; }
    const MachineConfig& config() const { return config_; }
    std::uint64_t accesses() const { return accesses_; }
    std::size_t cardCount() const { return cards_.size(); }
    SimCard& card(std::size_t index) { return *cards_[index]; }
    // Where firmware put the default windows of the card with this index.
    const CardPlacement& placement(std::size_t index) const { return layout_.cards[index]; }

    // Accounts one bus access of the given cost. (Inlined even in debug builds: every access
    // of the run comes here.)
    [[gnu::always_inline]] void cost(std::uint64_t nanoseconds) {
        ++accesses_;
        clock_.advance(nanoseconds);
        if (clock_.nanoseconds() > stopNs_) stopAfterAccess();
    }
    // Time that passes without a bus access (a delay, a wait of the card's own controller):
    // a power cut within it happens.
    void passTime(std::uint64_t nanoseconds) {
        clock_.advance(nanoseconds);
        if (clock_.nanoseconds() > powerCutNs_) cutPower();
    }

    // A new run of the program on this machine begins: the virtual time limit counts from
    // now. (A machine is made for one run; a bench that runs the program many times on one
    // machine calls this before each, so that the runs together never reach the limit.)
    void beginRun() {
        timeLimitNs_ = clock_.nanoseconds() + kVirtualTimeLimitNs;
        stopNs_ = std::min(timeLimitNs_, powerCutNs_);
    }

    // vorlex-sim --power-cut-at: the machine stops at that instant of virtual time. An
    // access or wait that would end after it never happens; the clock stands at the cut, the
    // trace gets "power-cut", then atCut runs (it keeps what the machine holds and ends the
    // process); if it returns, SimulationStop with kStatusPowerCut unwinds the run.
    void cutPowerAt(std::uint64_t nanoseconds, std::function<void()> atCut) {
        powerCutNs_ = nanoseconds;
        atPowerCut_ = std::move(atCut);
        stopNs_ = std::min(timeLimitNs_, powerCutNs_);
    }
    bool powerWasCut() const { return powerWasCut_; }

    // Configuration space (through the PCI BIOS or mechanism #1). Absent functions read all
    // ones; functions other than 0 are absent.
    PciFunction* function(std::uint8_t bus, std::uint8_t devfn);
    std::uint32_t configRead(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width);
    void configWrite(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                     std::uint32_t value);
    // PCI BIOS find device: the index-th function with these identifiers in bus, device order.
    bool findDevice(std::uint16_t deviceId, std::uint16_t vendorId, std::uint16_t index,
                    std::uint16_t& busDevFn);

    // I/O space.
    std::uint32_t portRead(std::uint16_t port, int width);
    void portWrite(std::uint16_t port, int width, std::uint32_t value);

    // Physical address space: below 1 MiB RAM that reads 0, then whatever a function decodes
    // (the expansion ROM before the BARs), all ones elsewhere.
    // (Inline: every window access comes here.)
    std::uint32_t memoryRead(std::uint32_t physical, int width) {
        cost(kCosts.mmioRead);
        if (physical < kRamTop) return 0;
        if (const Region* r = decodeMemory(physical))
            return r->function->memoryRead(r->region, physical - r->base, width);
        return unclaimedRead(width);
    }
    void memoryWrite(std::uint32_t physical, int width, std::uint32_t value) {
        cost(kCosts.mmioWrite);
        if (physical < kRamTop) return;
        if (const Region* r = decodeMemory(physical))
            r->function->memoryWrite(r->region, physical - r->base, width, value);
    }
    bool refusesMapping(std::uint32_t physical, std::uint32_t size) const;

    // The BIOS tick count: the machine file's start value, 18.2 a second, wrapping at
    // midnight.
    std::uint32_t biosTicks();

    // The closing lines of the trace: "end ..." and one "card ..." line per card.
    void finishTrace();

private:
    struct Region {
        std::uint32_t base;
        std::uint32_t size;
        PciFunction* function;
        int region;
        // No region before this one overlaps it, so an address inside it decodes to it
        // without looking at the others.
        bool unshadowed = false;
    };
    static constexpr std::size_t kNoRegion = static_cast<std::size_t>(-1);
    // An access took the clock past the time limit or the power cut, whichever comes first.
    [[noreturn]] void stopAfterAccess();
    [[noreturn]] void cutPower();
    static constexpr std::uint64_t kNoPowerCut = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t timeLimitNs_ = kVirtualTimeLimitNs;  // the current run's limit on the clock
    std::uint64_t powerCutNs_ = kNoPowerCut;
    std::uint64_t stopNs_ = kVirtualTimeLimitNs;  // the earlier of the two
    std::function<void()> atPowerCut_;
    bool powerWasCut_ = false;
    static void configChanged(void* self);
    void rebuildDecoding();
    // The last region hit first (inline), the list in order otherwise.
    const Region* decodeMemory(std::uint32_t physical) {
        // (physical - base < size also rejects an address below base: the difference wraps.)
        if (!decodingStale_ && lastMemoryRegion_ != kNoRegion) {
            const Region& last = memoryRegions_[lastMemoryRegion_];
            if (physical - last.base < last.size) return &last;
        }
        return searchMemory(physical);
    }
    const Region* searchMemory(std::uint32_t physical);
    const Region* decodeIo(std::uint16_t port);

    MachineConfig config_;
    FirmwareLayout layout_;
    VirtualClock clock_;
    Trace trace_;
    std::uint64_t accesses_ = 0;
    std::vector<std::unique_ptr<SimCard>> cards_;
    std::vector<std::unique_ptr<PciFunction>> devices_;
    std::vector<PciFunction*> functions_;  // bus, slot order
    std::vector<Region> memoryRegions_;    // expansion ROMs first: they win over BARs
    std::vector<Region> ioRegions_;
    // The memory region the last access decoded to, tried first: a run's accesses come in
    // long streaks on one window.
    std::size_t lastMemoryRegion_ = kNoRegion;
    bool decodingStale_ = true;
    std::uint32_t configAddress_ = 0;     // the latch of port 0xCF8
    std::uint8_t portB_ = 0;              // writable bits of port 0x61
};

}  // namespace vorlex::sim
