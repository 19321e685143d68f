#include "platform/linux/timing.h"

#include <time.h>

#include <cerrno>

namespace vorlex::linuxhw {
namespace {

constexpr std::uint8_t kRefreshToggle = 0x10;
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000ULL;
constexpr std::uint64_t kNanosecondsPerMillisecond = 1'000'000ULL;
constexpr std::uint64_t kTickRatioCommonFactor = 80;
constexpr std::uint64_t kTicksPerDayReduced = kBiosTicksPerDay / kTickRatioCommonFactor;
constexpr std::uint64_t kNanosecondsPerDayReduced = kNanosecondsPerDay / kTickRatioCommonFactor;
static_assert(kTicksPerDayReduced * kTickRatioCommonFactor == kBiosTicksPerDay);
// A sleep ends up to some tens of microseconds late; the last stretch of a delay is spun.
constexpr std::uint64_t kSpinStretchNs = 200'000;

}  // namespace

std::uint64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * kNanosecondsPerSecond +
           static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint8_t RefreshToggle::read(std::uint64_t nowNs, bool waitBegins) {
    // A clock that went back can only begin a new run: counting from the old one would
    // underflow.
    if (!started_ || waitBegins || nowNs < runStartNs_) {
        started_ = true;
        runStartNs_ = nowNs;
        reportedEdges_ = 0;
        changedAtLastRead_ = false;
        return level_;
    }
    // The run's first edge falls at its first read, the next ones every half period after.
    const std::uint64_t passedEdges = (nowNs - runStartNs_) / kRefreshToggleNs + 1;
    if (passedEdges > reportedEdges_ && !changedAtLastRead_) {
        ++reportedEdges_;
        level_ ^= kRefreshToggle;
        changedAtLastRead_ = true;
    } else {
        changedAtLastRead_ = false;
    }
    return level_;
}

std::uint32_t biosTicksAtTimeOfDay(std::uint64_t nanosecondsSinceMidnight) {
    const std::uint64_t withinDay = nanosecondsSinceMidnight % kNanosecondsPerDay;
    // ticks = withinDay * 0x1800B0 / one day in ns; both sides divided by their common
    // factor 80 so that the product stays below 2^64 (under 8.64e13 * 19663).
    return static_cast<std::uint32_t>(withinDay * kTicksPerDayReduced / kNanosecondsPerDayReduced);
}

std::uint64_t localTimeOfDayNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    if (::localtime_r(&now.tv_sec, &local) == nullptr) return 0;
    const std::uint64_t seconds = static_cast<std::uint64_t>(local.tm_hour) * 3600 +
                                  static_cast<std::uint64_t>(local.tm_min) * 60 +
                                  static_cast<std::uint64_t>(local.tm_sec);
    return seconds * kNanosecondsPerSecond + static_cast<std::uint64_t>(now.tv_nsec);
}

PcTime::PcTime(MonotonicClock clock) : PcTime(clock, localTimeOfDayNanoseconds()) {}

PcTime::PcTime(MonotonicClock clock, std::uint64_t timeOfDayAtStartNs)
    : clock_(clock), startNs_(clock()), timeOfDayAtStartNs_(timeOfDayAtStartNs % kNanosecondsPerDay) {}

std::uint8_t PcTime::systemControlPortB(bool waitBegins) {
    return toggle_.read(clock_(), waitBegins);
}

void PcTime::busyWaitUntil(std::uint64_t deadlineNs) const {
    while (clock_() < deadlineNs) {
    }
}

void PcTime::busDelay() const { busyWaitUntil(clock_() + kBusDelayNs); }

std::uint32_t PcTime::biosTicks() const {
    const std::uint64_t elapsed = (clock_() - startNs_) % kNanosecondsPerDay;
    return biosTicksAtTimeOfDay(timeOfDayAtStartNs_ + elapsed);
}

void PcTime::delayMilliseconds(unsigned milliseconds) const {
    const std::uint64_t deadline = clock_() + milliseconds * kNanosecondsPerMillisecond;
    for (;;) {
        const std::uint64_t now = clock_();
        if (now + kSpinStretchNs >= deadline) break;
        const std::uint64_t sleepNs = deadline - kSpinStretchNs - now;
        timespec span{static_cast<time_t>(sleepNs / kNanosecondsPerSecond),
                      static_cast<long>(sleepNs % kNanosecondsPerSecond)};
        // An interrupted sleep is simply resumed by the loop.
        ::nanosleep(&span, nullptr);
    }
    busyWaitUntil(deadline);
}

}  // namespace vorlex::linuxhw
