// Working state of the program's own platform layer.
#pragma once

#include <cstdint>

namespace vorlex {

// The mapping request of RomMap, one instance reused by every call.
struct MapRequest {
    std::uint32_t handle = 0;
    std::uint32_t size = 0;
    std::uint32_t address = 0;  // physical address in, linear address out
};

struct PlatformState {
    MapRequest mi;
    // The 91-per-second clock.
    bool clockStarted = false;
    std::uint32_t lastTicks = 0;
    std::uint64_t dayOffsetTicks = 0;  // one day of ticks added at each midnight wrap
    std::uint64_t firstTicks = 0;
};

}  // namespace vorlex
