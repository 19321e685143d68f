// Status a flash part gives while it is busy, and the busy period itself on the virtual
// clock. Small helpers shared by the families.
#pragma once

#include <cstdint>
#include <limits>

namespace vorlex::sim {

inline constexpr std::uint64_t kNanosecondsPerMicrosecond = 1000;

// Parallel parts: DQ7 data polling and the DQ6 toggle bit.
inline constexpr std::uint8_t kDataPollingBit = 0x80;  // DQ7
inline constexpr std::uint8_t kToggleBit = 0x40;       // DQ6

// While a byte or page is being written: DQ7 is the complement of the datum's bit 7.
inline std::uint8_t programPollingStatus(std::uint8_t datum, bool toggle) {
    const auto dq7 = static_cast<std::uint8_t>(~datum & kDataPollingBit);
    return static_cast<std::uint8_t>(dq7 | (toggle ? kToggleBit : 0));
}

// While the chip is being erased: DQ7 reads 0 (the complement of the erased 1).
inline std::uint8_t erasePollingStatus(bool toggle) { return toggle ? kToggleBit : 0; }

// Serial parts' status register.
inline constexpr std::uint8_t kStatusBusy = 0x01;          // WIP
inline constexpr std::uint8_t kStatusWriteLatch = 0x02;    // WEL
inline constexpr std::uint8_t kStatusBlockProtect = 0x0C;  // BP0, BP1
inline constexpr std::uint8_t kStatusAaiMode = 0x40;       // SST25VF512: AAI in progress
inline constexpr std::uint8_t kStatusTopBit = 0x80;        // SRWD / WPEN / BPL
// SST45LF010's streamed status: bit 0 set means ready.
inline constexpr std::uint8_t kSst45Ready = 0x01;

// A busy period on the virtual clock: from now until a point in time, or for ever.
class BusyTimer {
public:
    static constexpr std::uint64_t kForever = std::numeric_limits<std::uint64_t>::max();

    bool busy(std::uint64_t nowNs) const { return nowNs < untilNs_; }
    void startFor(std::uint64_t nowNs, std::uint64_t microseconds) {
        untilNs_ = nowNs + microseconds * kNanosecondsPerMicrosecond;
    }
    // The end of a busy period of this length begun now (for a record of the cells it
    // changes, made before the period starts).
    static std::uint64_t endFor(std::uint64_t nowNs, std::uint64_t microseconds) {
        return nowNs + microseconds * kNanosecondsPerMicrosecond;
    }
    void startForever() { untilNs_ = kForever; }
    void startUntil(std::uint64_t untilNs) { untilNs_ = untilNs; }
    std::uint64_t untilNs() const { return untilNs_; }

private:
    std::uint64_t untilNs_ = 0;
};

}  // namespace vorlex::sim
