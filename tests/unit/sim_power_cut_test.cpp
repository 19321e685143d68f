// A power cut on the simulated machine: it stops at that instant of virtual time, whatever
// the program is doing (a bus access, a delay); what would have ended after it never happens.
#include <gtest/gtest.h>

#include <string>

#include "sim/machine.h"
#include "sim/machine_file.h"

namespace vorlex::sim {
namespace {

constexpr std::uint32_t kUnclaimed = 0x80000000;  // nobody decodes it
constexpr std::uint64_t kUs = 1000;               // nanoseconds

Machine emptyMachine() { return Machine(parseMachine("{}", "test machine", ".")); }

// What the machine showed when the cut's own work ran.
struct AtCut {
    int calls = 0;
    std::uint64_t clockNs = 0;
    std::uint64_t accesses = 0;
    std::string trace;
};

void cutAt(Machine& machine, std::uint64_t ns, AtCut& seen) {
    machine.cutPowerAt(ns, [&machine, &seen] {
        ++seen.calls;
        seen.clockNs = machine.clock().nanoseconds();
        seen.accesses = machine.accesses();
        seen.trace = machine.trace().text();
    });
}

TEST(PowerCut, TheAccessThatWouldEndAfterTheCutNeverHappens) {
    Machine machine = emptyMachine();
    AtCut seen;
    cutAt(machine, 5 * kUs, seen);
    // Reads of a microsecond each: the fifth ends right at the cut and is made.
    for (int i = 0; i < 5; ++i) machine.memoryRead(kUnclaimed, 1);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_FALSE(machine.powerWasCut());
    try {
        machine.memoryRead(kUnclaimed, 1);
        ADD_FAILURE() << "the read after the cut was made";
    } catch (const SimulationStop& stop) {
        EXPECT_EQ(stop.status, kStatusPowerCut);
    }
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.clockNs, 5 * kUs);
    EXPECT_EQ(seen.accesses, 5u);
    EXPECT_EQ(seen.trace, "5 power-cut\n");
    EXPECT_TRUE(machine.powerWasCut());
}

TEST(PowerCut, ADelayAcrossTheCutEndsAtIt) {
    Machine machine = emptyMachine();
    AtCut seen;
    cutAt(machine, 1000 * kUs, seen);
    machine.passTime(999 * kUs);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_THROW(machine.passTime(3000 * kUs), SimulationStop);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.clockNs, 1000 * kUs);
    EXPECT_EQ(seen.trace, "1000 power-cut\n");
}

TEST(PowerCut, WhicheverComesFirstOfTheCutAndTheTimeLimitStopsTheRun) {
    constexpr std::uint64_t kHourNs = kVirtualTimeLimitNs;
    const struct {
        std::uint64_t cutNs;
        int status;
    } cases[] = {
        {kHourNs, kStatusPowerCut},  // both passed in one access: the cut came first
        {kHourNs + 60 * kUs, kStatusTimeLimit},
    };
    for (const auto& c : cases) {
        Machine machine = emptyMachine();
        AtCut seen;
        cutAt(machine, c.cutNs, seen);
        machine.clock().advance(kHourNs - kUs / 2);  // half an access before the limit
        try {
            machine.memoryRead(kUnclaimed, 1);
            ADD_FAILURE() << "the read past the limit was made";
        } catch (const SimulationStop& stop) {
            EXPECT_EQ(stop.status, c.status) << "cut at " << c.cutNs;
        }
        EXPECT_EQ(seen.calls, c.status == kStatusPowerCut ? 1 : 0);
    }
}

}  // namespace
}  // namespace vorlex::sim
