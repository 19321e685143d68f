// The simulated PC's virtual clock and the cost of each kind of bus access.
#pragma once

#include <cstdint>

namespace vorlex::sim {

// Costs in nanoseconds of virtual time.
struct CostTable {
    std::uint64_t mmioRead = 1000;
    std::uint64_t mmioWrite = 200;  // posted
    std::uint64_t portAccess = 1000;
    std::uint64_t configAccess = 1000;
    std::uint64_t clockRead = 1000;
};

inline constexpr CostTable kCosts{};

// The accessors are inlined even in debug builds (gnu::always_inline): every simulated bus
// access reads and advances the clock.
class VirtualClock {
public:
    [[gnu::always_inline]] std::uint64_t nanoseconds() const { return now_; }
    std::uint64_t microseconds() const { return now_ / 1000; }
    [[gnu::always_inline]] void advance(std::uint64_t nanoseconds) { now_ += nanoseconds; }
    void advanceMicroseconds(std::uint64_t microseconds) { now_ += microseconds * 1000; }
    // The machine stopped at this earlier instant (a power cut): what would have run past it
    // never did, so the clock stands there.
    void standAt(std::uint64_t nanoseconds) { now_ = nanoseconds; }

private:
    std::uint64_t now_ = 0;
};

}  // namespace vorlex::sim
