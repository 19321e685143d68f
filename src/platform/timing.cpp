/*
 * Derives waits and a clock from the refresh toggle and the BIOS tick count, which clock91 extends
 * past midnight with the state kept in host.plat.
 */
#include "platform/timing.h"

#include "platform/host.h"

namespace vorlex {
namespace {

constexpr std::uint16_t kSystemControlPortB = 0x61;
constexpr std::uint8_t kRefreshToggle = 0x10;  // port 0x61 bit 4
constexpr std::uint32_t kClockUnitsPerTick = 5;

void waitToggleChange(Host& host) {
    const std::uint8_t kept = host.platform.in8(kSystemControlPortB) & kRefreshToggle;
    while ((host.platform.in8(kSystemControlPortB) & kRefreshToggle) == kept) {
    }
}

// The tick count is read twice until two reads agree, as it may change between them.
std::uint32_t stableTicks(Host& host) {
    std::uint32_t first = host.platform.biosTicks();
    for (;;) {
        const std::uint32_t second = host.platform.biosTicks();
        if (second == first) return second;
        first = second;
    }
}

}  // namespace

void wait15microsec(Host& host, int count) {
    host.platform.refreshWaitBegins();
    // The call may come in mid-period, so this first change only finds an edge; the loop then
    // counts whole periods from there.
    waitToggleChange(host);
    for (int i = 0; i < count; ++i) waitToggleChange(host);
}

void delay(Host& host, unsigned milliseconds) { host.platform.delayMilliseconds(milliseconds); }

std::uint32_t clock91(Host& host) {
    PlatformState& s = host.plat;
    const std::uint32_t ticks = stableTicks(host);
    if (!s.clockStarted) {
        s.clockStarted = true;
        s.firstTicks = ticks;
        s.lastTicks = ticks;
    }
    // A count below the last one means midnight has passed: from 0x1800AF to 0 the sum still grows
    // by 1. The clock must be read at least once a day for each wrap to be noticed.
    if (ticks < s.lastTicks) s.dayOffsetTicks += kTicksPerDay;
    s.lastTicks = ticks;
    const std::uint64_t elapsed = s.dayOffsetTicks + ticks - s.firstTicks;
    return static_cast<std::uint32_t>(elapsed * kClockUnitsPerTick);
}

}  // namespace vorlex
