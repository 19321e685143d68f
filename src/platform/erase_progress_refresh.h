// A part's erase is one long wait: the program says when it starts and when it has ended,
// and in between it only polls (a serial part's status, a parallel part's toggle bit) for up
// to several seconds. So that the progress line's elapsed time keeps moving meanwhile, the
// platform remembers the erase it was told of and shows it again from the waits the program
// makes while it polls: reads of the refresh toggle and of the BIOS tick count. No bus
// access is added: the refresh is drawn from reads the program makes anyway.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorlex {

class EraseProgressRefresh {
public:
    // Every flashProgress call the platform passes on goes through here first.
    void shown(FlashActivity activity, std::uint32_t done, std::uint32_t total, std::uint64_t nowMicroseconds) {
        erasing_ = activity == FlashActivity::Erasing && done < total;
        total_ = total;
        nextMicroseconds_ = nowMicroseconds + kRefreshMicroseconds;
    }

    // An erase is under way and its line is due to be drawn again.
    bool due(std::uint64_t nowMicroseconds) const { return erasing_ && nowMicroseconds >= nextMicroseconds_; }
    bool erasing() const { return erasing_; }
    std::uint32_t total() const { return total_; }

private:
    // The progress line redraws at most ten times a second; asking more often draws nothing.
    static constexpr std::uint64_t kRefreshMicroseconds = 100000;
    bool erasing_ = false;
    std::uint32_t total_ = 0;
    std::uint64_t nextMicroseconds_ = 0;
};

}  // namespace vorlex
