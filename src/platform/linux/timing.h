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
// waits, which count changes of the bit, and it tells the platform where each wait begins
// (Platform::refreshWaitBegins): wait15microsec(n) keeps the bit with one read and spins
// until it differs, n + 1 times; a wait for a part polls the part and reads the bit between
// polls, counting its changes.
//
// The phase of the toggle follows the waits: the first read after a wait began (or the
// first read of all) begins a run, and the toggle's edges fall at that read and every 15 us
// after it. So wait15microsec(n) sees its first change at once and each further change 15 us
// after the one before: n units take n x 15 us, never less, because its last change is the
// n-th edge after its own first read, whatever came before it. A real toggle may be at any
// phase when a wait begins, so this is a phase real hardware can show too.
//
// A spin that is preempted, or polls slower than the toggle, misses edges; each read reports
// one change for each edge passed since the start of the run that it has not yet reported,
// none before its edge. The read after a change repeats it: the wait keeps that value and
// looks for the next change, so a change given there would be lost to it. Missed edges are
// given back only within the wait that missed them: the next wait begins a run of its own,
// so no wait is ever shorter than it asked.
class RefreshToggle {
public:
    std::uint8_t read(std::uint64_t nowNs, bool waitBegins);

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

    // waitBegins: the program began a wait since the last read of the port (see
    // RefreshToggle).
    std::uint8_t systemControlPortB(bool waitBegins);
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
