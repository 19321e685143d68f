#include "ati/fast_wait.h"

#include "app/run.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr unsigned kPollsPerClockRead = 16;
// The clock moves a BIOS tick (5 units) at a time: a difference of d units holds at least
// d - 5 units of time.
constexpr DWORD kClockStepUnits = 5;
constexpr std::uint64_t kMicrosecondsPerSecond = 1'000'000;

DWORD unitsHolding(std::uint32_t microseconds) {
    const std::uint64_t units =
        (std::uint64_t{microseconds} * kClockUnitsPerSecond + kMicrosecondsPerSecond - 1) / kMicrosecondsPerSecond;
    return static_cast<DWORD>(units) + kClockStepUnits;
}

}  // namespace

FastWait::FastWait(Run& run, std::uint32_t boundMicroseconds)
    : run_(run), toggle_(run, boundMicroseconds), clockLimit_(unitsHolding(boundMicroseconds)) {}

// The clock is first read after a few polls, so that the short waits of most bytes and
// pages never read it; counting from there only lengthens the guard.
bool FastWait::expired() {
    if (toggle_.expired()) return true;
    if (++polls_ % kPollsPerClockRead != 0) return false;
    if (!started_) {
        started_ = true;
        start_ = clock91(run_);
        return false;
    }
    return clock91(run_) - start_ > clockLimit_;
}

}  // namespace vorlex
