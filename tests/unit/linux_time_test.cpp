// The PC's time sources rebuilt from the monotonic clock.
#include <gtest/gtest.h>

#include <chrono>

#include "app/run.h"
#include "linux_platform_fixture.h"
#include "platform/linux/timing.h"
#include "platform/timing.h"

namespace vorlex::linuxhw {
namespace {

// A clock the test sets, that also moves on by a step on every reading (a busy wait must
// end however slowly the clock moves).
std::uint64_t fakeNow = 0;
std::uint64_t fakeStep = 0;
std::uint64_t fakeClock() {
    const std::uint64_t now = fakeNow;
    fakeNow += fakeStep;
    return now;
}

constexpr std::uint64_t kSecond = 1'000'000'000ULL;

TEST(RefreshToggle, ChangesEvery15Microseconds) {
    EXPECT_EQ(refreshToggleBit(0), 0);
    EXPECT_EQ(refreshToggleBit(14'999), 0);
    EXPECT_EQ(refreshToggleBit(15'000), 0x10);
    EXPECT_EQ(refreshToggleBit(29'999), 0x10);
    EXPECT_EQ(refreshToggleBit(30'000), 0);
}

// Reads of the toggle and the bit each must give: a backlog of missed edges is reported one
// change every other read, never ahead of real time, and dropped after any other hardware
// access.
TEST(RefreshToggle, ReportsEveryEdgeASpinMissedOneARead) {
    struct Read {
        std::uint64_t atUs;
        bool otherAccess;
        std::uint8_t bit;
    };
    const Read reads[] = {
        {1, false, 0x00},    // first read: the real state (edge 0)
        {14, false, 0x00},
        {16, false, 0x10},   // edge 1
        {76, false, 0x10},   // preempted over edges 2..5; the read after a change repeats it
        {76, false, 0x00},   // edge 2: then one change every other read
        {76, false, 0x00},
        {76, false, 0x10},   // edge 3
        {76, false, 0x10},
        {76, false, 0x00},   // edge 4
        {76, false, 0x00},
        {76, false, 0x10},   // edge 5: caught up
        {76, false, 0x10},   // nothing ahead of real time
        {89, false, 0x10},
        {90, false, 0x00},   // edge 6
        {200, true, 0x10},   // after another access: the real state (edge 13), no backlog
        {200, false, 0x10},
        {209, false, 0x10},
        {210, false, 0x00},  // edge 14
    };
    RefreshToggle toggle;
    for (const Read& r : reads) EXPECT_EQ(toggle.read(r.atUs * 1000, r.otherAccess), r.bit) << "at " << r.atUs << " us";
}

// The program's wait through the platform, on a clock that stalls for 100 us in the middle
// of the spin (as a preempted thread sees it): the wait ends on time, not 100 us late, and
// never early.
TEST(BusyWaits, APreemptedWaitLosesNoEdges) {
    fakeNow = 0;
    fakeStep = 0;
    testing::LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    auto options = fixture.options();
    options.clock = [] {
        static std::uint64_t reads = 0;
        if (++reads == 200) fakeNow += 100'000;  // the stall
        return fakeNow += 50;                    // a read every 50 ns otherwise
    };
    std::string why;
    auto platform = LinuxPlatform::open(options, why);
    ASSERT_TRUE(platform) << why;
    vorlex::Run run(*platform);
    for (const int units : {66, 13}) {
        const std::uint64_t start = fakeNow;
        wait15microsec(run, units);
        const std::uint64_t took = fakeNow - start;
        EXPECT_GE(took, units * 15'000ULL) << units << " units";
        EXPECT_LE(took, (units + 1) * 15'000ULL + 1'000) << units << " units";
    }
}

TEST(BiosTicks, CountFromMidnightAt18Point2AndWrapAfterADay) {
    EXPECT_EQ(biosTicksAtTimeOfDay(0), 0u);
    EXPECT_EQ(biosTicksAtTimeOfDay(kSecond), 18u);            // 18.2065 a second
    EXPECT_EQ(biosTicksAtTimeOfDay(3600 * kSecond), 65543u);  // 0x1800B0 / 24
    EXPECT_EQ(biosTicksAtTimeOfDay(kNanosecondsPerDay - 1), kBiosTicksPerDay - 1);
    EXPECT_EQ(biosTicksAtTimeOfDay(kNanosecondsPerDay), 0u);
}

TEST(BiosTicks, FollowTheMonotonicClockAcrossMidnight) {
    fakeNow = 5 * kSecond;  // the monotonic clock's own origin is anything
    fakeStep = 0;
    const PcTime time(fakeClock, kNanosecondsPerDay - 2 * kSecond);
    EXPECT_EQ(time.biosTicks(), kBiosTicksPerDay - 37);  // two seconds before midnight
    fakeNow += kSecond;
    EXPECT_EQ(time.biosTicks(), kBiosTicksPerDay - 19);
    fakeNow += 2 * kSecond;  // one second past midnight
    EXPECT_EQ(time.biosTicks(), 18u);
}

TEST(BiosTicks, TheProgramsClockKeepsRisingOverTheWrap) {
    fakeNow = 0;
    fakeStep = 0;
    testing::LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    auto options = fixture.options();
    options.clock = fakeClock;
    std::string why;
    auto platform = LinuxPlatform::open(options, why);
    ASSERT_TRUE(platform) << why;
    vorlex::Run run(*platform);
    // The platform started at local time of day; walk it to midnight and over.
    const std::uint32_t first = clock91(run);
    std::uint32_t last = first;
    for (int i = 0; i < 48; ++i) {
        fakeNow += 3600 * kSecond / 2;  // 48 half hours: one whole day, midnight inside it
        const std::uint32_t now = clock91(run);
        EXPECT_GT(now, last);
        last = now;
    }
    // One day of ticks, five clock units a tick, within one tick of rounding.
    EXPECT_NEAR(static_cast<double>(last - first), static_cast<double>(kBiosTicksPerDay) * 5, 5.0);
}

TEST(BusyWaits, EndAtTheirDeadlineOnAnySlowClock) {
    fakeNow = 1000;
    fakeStep = 7;
    const PcTime time(fakeClock, 0);
    time.busDelay();
    EXPECT_GE(fakeNow, 1000u + kBusDelayNs);
    fakeNow = 0;
    fakeStep = 100'000;  // a clock this coarse never lets the delay sleep
    time.delayMilliseconds(3);
    EXPECT_GE(fakeNow, 3'000'000u);
    EXPECT_LT(fakeNow, 3'000'000u + 3 * fakeStep);
}

// Real time: never less than asked; how close to it is for the benchmarks.
TEST(BusyWaits, Wait15MicrosecNeverTakesLessThan15MicrosecondsAUnit) {
    testing::LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    auto platform = fixture.open();
    vorlex::Run run(*platform);
    for (const int units : {1, 13, 666}) {
        const auto start = std::chrono::steady_clock::now();
        wait15microsec(run, units);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(), units * 15'000LL)
            << units << " units";
    }
}

TEST(BusyWaits, TheMillisecondDelayIsNeverShort) {
    testing::LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    auto platform = fixture.open();
    for (const unsigned ms : {1u, 10u}) {
        const auto start = std::chrono::steady_clock::now();
        platform->delayMilliseconds(ms);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(took).count(), ms * 1000LL);
    }
}

TEST(Ports, TheBusDelayPortAndTheRefreshPortAreServedWithoutHardware) {
    testing::LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    auto platform = fixture.open();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) platform->out8(0xEB, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(took).count(), 100);
    // Only bit 4 of port 0x61 moves.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(platform->in8(0x61) & ~0x10, 0);
    EXPECT_TRUE(fixture.refusals.empty());
}

}  // namespace
}  // namespace vorlex::linuxhw
