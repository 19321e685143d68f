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

// Port 0x61 bit 4 at a moment: it changes every 15 us.
std::uint8_t refreshToggleBit(std::uint64_t nowNs);

// Port 0x61 bit 4 as a spin reads it. A spin that is preempted misses edges of the toggle,
// and a wait counted in changes would run long by them; so each read reports one change for
// every edge passed since the last read that it has not yet reported, never more than have
// passed. The read after a change repeats it: a wait keeps that value and looks for the
// next change, so a change given there would be lost to it. The backlog counts only while the reads follow each other: when
// the program made any other hardware access since the last read, the toggle starts again
// from its real state, so a wait is never shorter than asked counted from the program's last
// access to the hardware before it.
class RefreshToggle {
public:
    std::uint8_t read(std::uint64_t nowNs, bool otherAccessSinceLastRead);

private:
    bool started_ = false;
    std::uint64_t reportedEdge_ = 0;  // edges of the toggle reported since the clock's origin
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
