// The simulated machine's virtual time limit: a run that goes past an hour of virtual time is
// stopped, counted from the start of the run, so that a bench running the program many times
// on one machine is never stopped for the time its earlier runs took.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "sim/machine_file.h"

namespace vorlex::sim {
namespace {

constexpr std::uint32_t kUnclaimed = 0x80000000;  // nobody decodes it
constexpr std::uint64_t kMinuteUs = 60ULL * 1000000ULL;

Machine emptyMachine() { return Machine(parseMachine("{}", "test machine", ".")); }

// One access, as the program makes them; true when the machine stopped the run there.
bool stoppedAtTimeLimit(Machine& machine) {
    try {
        machine.memoryRead(kUnclaimed, 1);
    } catch (const SimulationStop& stop) {
        EXPECT_EQ(stop.status, kStatusTimeLimit);
        return true;
    }
    return false;
}

TEST(VirtualTimeLimit, StopsARunPastAnHourCountedFromItsStart) {
    Machine machine = emptyMachine();
    const struct {
        std::uint64_t minutes;  // virtual time spent before the access
        bool beginRunFirst;     // a new run begins before that time
        bool stopped;
    } steps[] = {
        {59, false, false},
        {2, false, true},     // 61 minutes into the first run
        {0, true, false},     // a new run: its hour starts now
        {59, false, false},
        {0, true, false},
        {59, false, false},   // three hours in all, never an hour in one run
        {2, false, true},
    };
    for (const auto& step : steps) {
        if (step.beginRunFirst) machine.beginRun();
        machine.clock().advanceMicroseconds(step.minutes * kMinuteUs);
        EXPECT_EQ(stoppedAtTimeLimit(machine), step.stopped)
            << "at " << machine.clock().microseconds() / kMinuteUs << " minutes";
    }
}

// The stop is thrown once: the program's clean-up while it unwinds (an adapter closed from a
// destructor) must not meet a second one at its first access, which would end the process.
// A clean-up that itself goes on for more than a minute is stopped again.
TEST(VirtualTimeLimit, TheCleanUpAfterAStopRunsWithinAMinuteOfItsOwn) {
    Machine machine = emptyMachine();
    machine.clock().advanceMicroseconds(61 * kMinuteUs);
    EXPECT_TRUE(stoppedAtTimeLimit(machine));
    EXPECT_FALSE(stoppedAtTimeLimit(machine)) << "the clean-up's first access";
    machine.clock().advanceMicroseconds(kMinuteUs / 2);
    EXPECT_FALSE(stoppedAtTimeLimit(machine)) << "half a minute into the clean-up";
    machine.clock().advanceMicroseconds(kMinuteUs);
    EXPECT_TRUE(stoppedAtTimeLimit(machine)) << "a clean-up of more than a minute";
}

}  // namespace
}  // namespace vorlex::sim
