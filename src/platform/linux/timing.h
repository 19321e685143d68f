// The PC's time sources rebuilt from the monotonic clock: the refresh toggle of port 0x61,
// the bus delay of port 0xEB, the BIOS tick count and the millisecond delay. Short waits
// busy-wait on the clock: a sleep overshoots a 15 us wait several times over.
#pragma once

#include <cstdint>

namespace vorlex::linuxhw {

// Nanoseconds of the monotonic clock.
using MonotonicClock = std::uint64_t (*)();
std::uint64_t monotonicNanoseconds();

inline constexpr std::uint64_t kRefreshToggleNs = 15'000;  // port 0x61 bit 4 half period
inline constexpr std::uint64_t kBusDelayNs = 1'000;        // one write to port 0xEB
inline constexpr std::uint32_t kBiosTicksPerDay = 0x1800B0;
inline constexpr std::uint64_t kNanosecondsPerDay = 86'400'000'000'000ULL;

// Port 0x61 bit 4 as the program's waits read it. The program reads the port only in its
// waits, which count changes of the bit: a wait of n units reads it, then waits for n + 1
// changes, each time keeping the bit with one read and spinning until it differs.
//
// The phase of the toggle follows the reads: the first read after any other hardware
// access (or the first read of all) begins a run, and the toggle's edges fall at that read
// and every 15 us after it. So a wait that follows other work sees its first change at
// once and each further change 15 us after the one before: n units take n x 15 us, never
// less, because its last change is the n-th edge after its own first read. A real toggle
// may be at any phase when a wait begins, so this is a phase real hardware can show too.
//
// A spin that is preempted misses edges; each read reports one change for each edge passed
// since the start of the run that it has not yet reported, none before its edge. The
// read after a change repeats it: the wait keeps that value and looks for the next change,
// so a change given there would be lost to it.
//
// Waits that follow each other with no other access between share one run, since nothing in
// the reads shows where one wait ends and the next begins. A run of waits never ends before
// the run's first read plus the units all of them asked for; a single wait within it is
// short only when a wait before it in the same run was preempted past its end and the run
// is catching up, and by no more than that wait overran. Otherwise a wait that follows
// another directly takes (n + 1) x 15 us, and no toggle does better on average: one that
// did would let a longer wait begun at one of those points end early.
class RefreshToggle {
public:
    std::uint8_t read(std::uint64_t nowNs, bool otherAccessSinceLastRead);

private:
    bool started_ = false;
    std::uint64_t runStartNs_ = 0;   // the first read of the run: its first edge
    std::uint64_t reportedEdges_ = 0;  // edges of the run reported so far
    std::uint8_t level_ = 0;
    bool changedAtLastRead_ = false;
};

// The BIOS tick count of a time of day: 0x1800B0 ticks a day (about 18.2 a second) counted
// from midnight, so back to 0 when a day is full.
std::uint32_t biosTicksAtTimeOfDay(std::uint64_t nanosecondsSinceMidnight);
// The local time of day now, in nanoseconds since midnight.
std::uint64_t localTimeOfDayNanoseconds();

class PcTime {
public:
    // The tick count starts at the local time of day, as the BIOS keeps it.
    explicit PcTime(MonotonicClock clock = monotonicNanoseconds);
    // ... or at a given time of day; from then on it follows the monotonic clock, so a
    // change of the wall clock during the run does not move it.
    PcTime(MonotonicClock clock, std::uint64_t timeOfDayAtStartNs);

    // otherAccessSinceLastRead: the program reached the hardware in any other way since the
    // last read of the port (see RefreshToggle).
    std::uint8_t systemControlPortB(bool otherAccessSinceLastRead);
    void busDelay() const;
    std::uint32_t biosTicks() const;
    // At least the given time; it sleeps for most of it and spins the last stretch, so that
    // it ends well under a millisecond late.
    void delayMilliseconds(unsigned milliseconds) const;
    void busyWaitUntil(std::uint64_t deadlineNs) const;

private:
    MonotonicClock clock_;
    std::uint64_t startNs_;
    std::uint64_t timeOfDayAtStartNs_;
    RefreshToggle toggle_;
};

}  // namespace vorlex::linuxhw
