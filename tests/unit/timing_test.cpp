/*
 * Checks the wait, the 91-per-second count and the delay against a simulated machine, whose clock
 * moves without real time passing. The tests build a harness first and a run on its platform
 * second, then compare clock readings taken before and after the call. The clock is moved by hand
 * where a test needs a start between edges or a long stretch of time.
 */
#include "platform/timing.h"

#include <gtest/gtest.h>

#include "app/run.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

constexpr const char* kEmptyMachine = R"({ })";

TEST(Wait15Microsec, ZeroWaitsForOneToggleChange) {
    test::SimHarness sim(kEmptyMachine);
    vorlex::Run run(sim.platform());
    sim.machine().clock().advanceMicroseconds(3);  // away from an edge
    const auto start = sim.machine().clock().nanoseconds();
    wait15microsec(run, 0);
    const auto waited = sim.machine().clock().nanoseconds() - start;
    EXPECT_GE(waited, 12000u);  // the next edge is 12 us away
    EXPECT_LE(waited, 15000u + 2000u);
}

TEST(Wait15Microsec, CountUnitsTakeBetweenCountAndCountPlusOneToggles) {
    // The start is 7 us into a 15 us period, so the wait may differ from a multiple of 15 by up to
    // a period. For a count of 3 the window is 45 to 62 us, the last 2 us being slack.
    for (int count : {1, 3, 13, 666}) {
        test::SimHarness sim(kEmptyMachine);
        vorlex::Run run(sim.platform());
        sim.machine().clock().advanceMicroseconds(7);
        const auto start = sim.machine().clock().microseconds();
        wait15microsec(run, count);
        const auto waited = sim.machine().clock().microseconds() - start;
        EXPECT_GE(waited, 15u * static_cast<unsigned>(count)) << count;
        EXPECT_LE(waited, 15u * static_cast<unsigned>(count + 1) + 2) << count;
    }
}

TEST(Clock91, CountsFiveUnitsATickFromItsFirstUse) {
    test::SimHarness sim(R"({ "ticks": 1000 })");
    vorlex::Run run(sim.platform());
    EXPECT_EQ(clock91(run), 0u);
    // 182 ticks times 5 is 910 units; the bounds allow one tick either way.
    sim.machine().clock().advanceMicroseconds(10'000'000);  // 10 s = 182 ticks
    const std::uint32_t units = clock91(run);
    EXPECT_GE(units, 905u);
    EXPECT_LE(units, 915u);
}

TEST(Clock91, KeepsRisingAcrossMidnight) {
    // Start 2 s before the tick count wraps; a limit of 910 units must take 10 s.
    test::SimHarness sim(R"({ "ticks": "0x18008c" })");
    vorlex::Run run(sim.platform());
    const std::uint32_t start = clock91(run);
    const auto startUs = sim.machine().clock().microseconds();
    std::uint32_t previous = start;
    bool wrapped = false;
    // A value that fell below start would wrap this unsigned difference to a huge number and end
    // the loop early, which the 10 s check would catch.
    while (clock91(run) - start <= 910) {
        const std::uint32_t now = clock91(run);
        EXPECT_GE(now, previous);
        previous = now;
        // A low tick count shows that midnight was crossed, without which the test would prove
        // nothing.
        wrapped = wrapped || sim.platform().biosTicks() < 0x100;
        sim.machine().clock().advanceMicroseconds(1000);
    }
    const double seconds = static_cast<double>(sim.machine().clock().microseconds() - startUs) / 1e6;
    EXPECT_TRUE(wrapped);
    EXPECT_NEAR(seconds, 10.0, 0.1);
}

TEST(Delay, AdvancesTheVirtualClockByTheMilliseconds) {
    test::SimHarness sim(kEmptyMachine);
    vorlex::Run run(sim.platform());
    delay(run, 30);
    EXPECT_EQ(sim.machine().clock().microseconds(), 30000u);
}

}  // namespace
}  // namespace vorlex
