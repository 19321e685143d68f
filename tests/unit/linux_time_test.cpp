// The PC's time sources rebuilt from the monotonic clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/run.h"
#include "linux_platform_fixture.h"
#include "platform/linux/timing.h"
#include "platform/part_wait.h"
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
constexpr std::uint64_t kUnitNs = 15'000;  // one wait15microsec unit
constexpr std::uint64_t kClockOrigin = 1'000;  // off any 15 us boundary of the clock
constexpr std::uint16_t kConfigAddressPort = 0xCF8;

// Reads of the toggle and the bit each must give. The first read after a wait began begins a
// run whose first edge falls at that read; a backlog of missed edges is reported one change
// every other read, never ahead of its edge.
TEST(RefreshToggle, ItsEdgesFollowTheReadsAndNoneIsLost) {
    struct Read {
        std::uint64_t atNs;
        bool waitBegins;
        std::uint8_t bit;
    };
    const Read reads[] = {
        {1'000, false, 0x00},    // the first read begins a run: edge 1 at 1 us
        {1'050, false, 0x10},    // edge 1 at once
        {1'100, false, 0x10},    // the read after a change repeats it
        {15'999, false, 0x10},
        {16'000, false, 0x00},   // edge 2, 15 us after the first
        {16'050, false, 0x00},
        {76'000, false, 0x10},   // preempted over edges 3 (31 us) to 6 (76 us): edge 3
        {76'000, false, 0x10},
        {76'000, false, 0x00},   // edge 4
        {76'000, false, 0x00},
        {76'000, false, 0x10},   // edge 5
        {76'000, false, 0x10},
        {76'000, false, 0x00},   // edge 6: caught up
        {76'000, false, 0x00},
        {76'000, false, 0x00},   // nothing ahead of its edge
        {90'999, false, 0x00},
        {91'000, false, 0x10},   // edge 7
        {91'050, false, 0x10},
        {200'000, true, 0x10},   // a new wait: a new run, no backlog of the old one
        {200'000, false, 0x00},  // its first edge
        {200'050, false, 0x00},
        {214'999, false, 0x00},
        {215'000, false, 0x10},  // its second, 15 us on
    };
    RefreshToggle toggle;
    for (const Read& r : reads) EXPECT_EQ(toggle.read(r.atNs, r.waitBegins), r.bit) << "at " << r.atNs << " ns";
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

// A clock the platform reads on every access to port 0x61: it moves on by a step each read
// and jumps once, at a chosen read, as a preempted spin sees it.
struct SteppedClock {
    std::uint64_t now = 0;
    std::uint64_t step = 0;
    std::uint64_t reads = 0;
    std::uint64_t stallAtRead = 0;  // 0: none
    std::uint64_t stallNs = 0;
};
SteppedClock stepped;
std::uint64_t steppedClock() {
    if (++stepped.reads == stepped.stallAtRead) stepped.now += stepped.stallNs;
    return stepped.now += stepped.step;
}

std::unique_ptr<LinuxPlatform> openOnSteppedClock(testing::LinuxPlatformFixture& fixture) {
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    auto options = fixture.options();
    options.clock = steppedClock;
    std::string why;
    auto platform = LinuxPlatform::open(options, why);
    EXPECT_TRUE(platform) << why;
    return platform;
}

// Starts the stepped clock for one wait or run of waits, with other work (a read of the
// configuration address port) just before it, as the program's polls read the part.
void startAfterOtherWork(Platform& platform, std::uint64_t stepNs, std::uint64_t stallAtRead,
                         std::uint64_t stallNs) {
    stepped = {kClockOrigin, stepNs, 0, 0, 0};
    platform.in32(kConfigAddressPort);
    stepped.reads = 0;
    stepped.stallAtRead = stallAtRead;
    stepped.stallNs = stallNs;
}

// The program's wait through the platform: n units take n x 15 us, never less, and a
// stall costs only the time it outlasts the wait and two reads for each change still to
// come; none of the up to 15 us more that a toggle at fixed phases of the clock adds.
TEST(BusyWaits, AWaitAfterOtherWorkTakesItsUnitsAndNoMore) {
    struct Case {
        int units;
        std::uint64_t stepNs;       // the time one read of the port takes
        std::uint64_t stallAtRead;  // counted from the wait's first read; 0: none
        std::uint64_t stallNs;
    };
    const Case cases[] = {
        {0, 50, 0, 0},
        {1, 50, 0, 0},
        {2, 50, 0, 0},
        {3, 50, 0, 0},
        {13, 50, 0, 0},
        {666, 50, 0, 0},
        {1, 50, 2, 100'000},  // preempted right after its first read, past its end
        {1, 50, 100, 7'000},  // preempted within it
        {66, 50, 200, 100'000},
        {66, 50, 4, 2'000'000},
        {66666, 400, 1'000, 2'000'000},  // about a second, with a long stall early on
        {66666, 400, 2'000'000, 20'000'000},
    };
    testing::LinuxPlatformFixture fixture;
    auto platform = openOnSteppedClock(fixture);
    ASSERT_TRUE(platform);
    vorlex::Run run(*platform);
    for (const Case& c : cases) {
        startAfterOtherWork(*platform, c.stepNs, c.stallAtRead, c.stallNs);
        const std::uint64_t start = stepped.now;
        wait15microsec(run, c.units);
        const std::uint64_t took = stepped.now - start;
        const std::uint64_t asked = static_cast<std::uint64_t>(c.units) * kUnitNs;
        const std::uint64_t changes = static_cast<std::uint64_t>(c.units) + 1;
        // Past a stall the backlog is reported one change every other read.
        const std::uint64_t caughtUp =
            c.stallAtRead == 0 ? 0 : c.stallAtRead * c.stepNs + c.stallNs + 2 * c.stepNs * changes;
        // After its last edge the wait ends at the next read or two.
        const std::uint64_t slack = 3 * c.stepNs;
        EXPECT_GE(took, asked) << c.units << " units, stall at read " << c.stallAtRead;
        EXPECT_LE(took, std::max(asked, caughtUp) + slack) << c.units << " units, stall at read " << c.stallAtRead;
    }
}

// Waits one after another with nothing between, as the program's long fixed waits follow
// each other: each begins a run of its own, so each takes n x 15 us, never less, however the
// wait before it was preempted, and a stall costs only the wait it falls in.
TEST(BusyWaits, WaitsThatFollowEachOtherDirectlyEachTakeTheirUnits) {
    struct Case {
        std::vector<int> units;
        std::uint64_t stallAtRead;  // counted from the run's first read; 0: none
        std::uint64_t stallNs;
    };
    const Case cases[] = {
        {{1, 1, 1, 1, 1}, 0, 0},
        {{3, 1, 13, 0, 2}, 0, 0},
        {{1, 1, 1, 1}, 10, 100'000},  // the first wait overruns by far: the others are whole
        {{66, 1, 3}, 300, 1'500'000},
    };
    constexpr std::uint64_t kStepNs = 50;
    constexpr std::uint64_t kSlack = 3 * kStepNs;
    testing::LinuxPlatformFixture fixture;
    auto platform = openOnSteppedClock(fixture);
    ASSERT_TRUE(platform);
    vorlex::Run run(*platform);
    for (const Case& c : cases) {
        startAfterOtherWork(*platform, kStepNs, c.stallAtRead, c.stallNs);
        std::uint64_t readsBefore = 0;
        for (const int units : c.units) {
            const std::uint64_t start = stepped.now;
            wait15microsec(run, units);
            const std::uint64_t took = stepped.now - start;
            const std::uint64_t asked = static_cast<std::uint64_t>(units) * kUnitNs;
            EXPECT_GE(took, asked) << units << " units";
            // A stall within this wait costs what it outlasts it and two reads a change after.
            const bool stalledHere = c.stallAtRead > readsBefore && c.stallAtRead <= stepped.reads;
            const std::uint64_t changes = static_cast<std::uint64_t>(units) + 1;
            const std::uint64_t caughtUp =
                stalledHere ? (c.stallAtRead - readsBefore) * kStepNs + c.stallNs + 2 * kStepNs * changes : 0;
            EXPECT_LE(took, std::max(asked, caughtUp) + kSlack) << units << " units";
            readsBefore = stepped.reads;
        }
    }
}

// A wait for a part: the program polls the part and reads the toggle between polls. The
// toggle's changes come at the clock's pace whatever the polls touch in between, so the wait
// gives up once its bound has passed, never before and, with polls quicker than the toggle,
// within a change or two after.
TEST(BusyWaits, APartWaitBetweenPollsGivesUpOnceItsBoundHasPassed) {
    struct Case {
        std::uint32_t boundUs;
        std::uint64_t pollNs;  // the time one poll of the part takes
    };
    const Case cases[] = {{20, 50}, {20, 5'000}, {1'000, 5'000}, {100'000, 1'000}, {300, 40'000}};
    testing::LinuxPlatformFixture fixture;
    auto platform = openOnSteppedClock(fixture);
    ASSERT_TRUE(platform);
    vorlex::Run run(*platform);
    for (const Case& c : cases) {
        startAfterOtherWork(*platform, 0, 0, 0);
        const std::uint64_t start = stepped.now;
        PartWait wait(run, c.boundUs);
        bool expired = false;
        // The polls the bound needs, four times over: a wait that never gives up fails here.
        const std::uint64_t pollLimit = 4 * (c.boundUs * 1'000ULL / c.pollNs + 3 * kUnitNs / c.pollNs + 4);
        std::uint64_t polls = 0;
        while (!expired && polls++ < pollLimit) {
            platform->in32(kConfigAddressPort);  // the poll of the part
            stepped.now += c.pollNs;
            expired = wait.expired();
        }
        ASSERT_TRUE(expired) << c.boundUs << " us bound, polls of " << c.pollNs << " ns";
        const std::uint64_t took = stepped.now - start;
        EXPECT_GE(took, c.boundUs * 1'000ULL) << c.boundUs << " us bound, polls of " << c.pollNs << " ns";
        if (c.pollNs < kUnitNs) {
            EXPECT_LE(took, c.boundUs * 1'000ULL + 2 * kUnitNs + 2 * c.pollNs)
                << c.boundUs << " us bound, polls of " << c.pollNs << " ns";
        }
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

// Real time: never less than asked, for every count the program uses and a few more, each
// wait after other work as in the program's polls, and a run of waits with nothing between
// never ending before all of their units; how close to the units the waits come is for the
// benchmarks, but half of the single units, after other work or straight after another wait,
// stay well inside the 30 us that a toggle at fixed phases of the clock gives, even on a
// loaded machine.
TEST(BusyWaits, Wait15MicrosecNeverTakesLessThan15MicrosecondsAUnit) {
    using std::chrono::duration_cast;
    using std::chrono::nanoseconds;
    using Clock = std::chrono::steady_clock;
    testing::LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    auto platform = fixture.open();
    vorlex::Run run(*platform);
    const int counts[] = {0, 1, 2, 3, 13, 66, 133, 333, 666, 6666};
    for (const int units : counts) {
        for (int i = 0; i < 5; ++i) {
            platform->in32(kConfigAddressPort);
            const auto start = Clock::now();
            wait15microsec(run, units);
            const auto took = duration_cast<nanoseconds>(Clock::now() - start).count();
            EXPECT_GE(took, units * static_cast<long long>(kUnitNs)) << units << " units";
        }
    }
    platform->in32(kConfigAddressPort);
    const auto runStart = Clock::now();
    long long unitsSoFar = 0;
    for (const int units : counts) {
        wait15microsec(run, units);
        unitsSoFar += units;
        const auto took = duration_cast<nanoseconds>(Clock::now() - runStart).count();
        EXPECT_GE(took, unitsSoFar * static_cast<long long>(kUnitNs)) << "after " << units << " units";
    }
    constexpr int kSingleUnits = 2000;
    constexpr long long kMedianBoundNs = 22'500;  // halfway from 15 us to 30 us
    std::vector<long long> singles;
    for (int i = 0; i < kSingleUnits; ++i) {
        platform->in32(kConfigAddressPort);
        const auto start = Clock::now();
        wait15microsec(run, 1);
        singles.push_back(duration_cast<nanoseconds>(Clock::now() - start).count());
    }
    std::nth_element(singles.begin(), singles.begin() + kSingleUnits / 2, singles.end());
    EXPECT_LT(singles[kSingleUnits / 2], kMedianBoundNs);
    singles.clear();
    for (int i = 0; i < kSingleUnits; ++i) {
        const auto start = Clock::now();
        wait15microsec(run, 1);
        singles.push_back(duration_cast<nanoseconds>(Clock::now() - start).count());
    }
    EXPECT_GE(*std::min_element(singles.begin(), singles.end()), static_cast<long long>(kUnitNs));
    std::nth_element(singles.begin(), singles.begin() + kSingleUnits / 2, singles.end());
    EXPECT_LT(singles[kSingleUnits / 2], kMedianBoundNs);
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
