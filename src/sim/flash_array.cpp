#include "sim/flash_array.h"

#include <algorithm>
#include <bit>

#include "sim/flash_status.h"

namespace vorlex::sim {

FlashArray::FlashArray(std::vector<std::uint8_t> contents, const PartFaults& faults,
                       std::uint32_t pageSize, const VirtualClock* clock)
    : cells_(std::move(contents)),
      addressMask_(static_cast<std::uint32_t>(cells_.size()) - 1),
      faultPage_(pageSize > 1 ? pageSize : kBytePartFaultPage),
      clock_(clock) {
    for (std::uint32_t offset : faults.stuckBytes) stuckBytes_.push_back(wrap(offset));
    for (std::uint32_t offset : faults.badBytes) badBytes_.push_back(wrap(offset));
    for (std::uint32_t offset : faults.flakyPages) flakyPagesPending_.push_back(wrap(offset) / faultPage_);
    for (std::uint32_t offset : faults.fadingBytes) fadingCells_.push_back(FadingCell{wrap(offset)});
}

void FlashArray::noteProgrammed(std::uint32_t address) {
    for (FadingCell& cell : fadingCells_) {
        if (cell.address != address) continue;
        const std::uint64_t now = clock_ != nullptr ? clock_->nanoseconds() : 0;
        cell.fadesAtNs = now + kFadeAfterUs * kNanosecondsPerMicrosecond;
        cell.fading = true;
        fadesPending_ = true;
    }
}

void FlashArray::settleFades() const {
    const std::uint64_t now = clock_ != nullptr ? clock_->nanoseconds() : 0;
    bool stillFading = false;
    for (FadingCell& cell : fadingCells_) {
        if (!cell.fading) continue;
        if (now >= cell.fadesAtNs) {
            cells_[cell.address] = kErasedByte;
            cell.fading = false;
        } else {
            stillFading = true;
        }
    }
    fadesPending_ = stillFading;
}

bool FlashArray::stuck(std::uint32_t address) const {
    return std::find(stuckBytes_.begin(), stuckBytes_.end(), address) != stuckBytes_.end();
}

std::uint8_t FlashArray::taken(std::uint32_t address, std::uint8_t value) const {
    constexpr std::uint8_t kLowestBit = 0x01;
    const bool bad = std::find(badBytes_.begin(), badBytes_.end(), address) != badBytes_.end();
    return bad ? static_cast<std::uint8_t>(value ^ kLowestBit) : value;
}

void FlashArray::beginProgram(std::uint32_t address) {
    if (flakyPagesPending_.empty()) return;
    const std::uint32_t page = wrap(address) / faultPage_;
    const auto it = std::find(flakyPagesPending_.begin(), flakyPagesPending_.end(), page);
    if (it == flakyPagesPending_.end()) return;
    // Each entry arms the fault once, so later programs of the page leave reads alone unless the
    // page was listed twice.
    flakyPagesPending_.erase(it);
    flakyArmed_ = true;
    flakyArmedPage_ = page;
}

std::uint8_t FlashArray::flakyRead(std::uint32_t address) {
    flakyArmed_ = false;
    // Every bit wrong: whatever the program compares, it sees a difference.
    return static_cast<std::uint8_t>(~cells_[address]);
}

void FlashArray::programByte(std::uint32_t address, std::uint8_t value) {
    const std::uint32_t a = wrap(address);
    ++bytesProgrammed_;
    stamp();
    if (stuck(a)) return;
    cells_[a] &= taken(a, value);
    noteProgrammed(a);
}

void FlashArray::replaceByte(std::uint32_t address, std::uint8_t value) {
    const std::uint32_t a = wrap(address);
    ++bytesProgrammed_;
    stamp();
    if (stuck(a)) return;
    cells_[a] = taken(a, value);
    noteProgrammed(a);
}

void FlashArray::clearPage(std::uint32_t pageStart, std::uint32_t pageSize) {
    const std::uint32_t start = wrap(pageStart);
    // The start is wrapped but not rounded down to a page boundary; the size check stops the loop
    // at the last cell.
    for (std::uint32_t a = start; a < start + pageSize && a < size(); ++a)
        if (!stuck(a)) cells_[a] = kErasedByte;
}

namespace {

// A byte a program had gone half through: of the bits going from 1 to 0, the lower half (by
// bit number) are done; no bit goes from 0 to 1.
std::uint8_t halfProgrammed(std::uint8_t before, std::uint8_t after) {
    constexpr int kBitsPerByte = 8;
    const auto falling = static_cast<std::uint8_t>(before & ~after);
    int toDo = std::popcount(falling) / 2;
    std::uint8_t done = 0;
    for (int bit = 0; bit < kBitsPerByte && toDo > 0; ++bit) {
        const auto mask = static_cast<std::uint8_t>(1U << bit);
        if ((falling & mask) == 0) continue;
        done = static_cast<std::uint8_t>(done | mask);
        --toDo;
    }
    return static_cast<std::uint8_t>(before & ~done);
}

}  // namespace

void FlashArray::changeBegins(CellChange kind, std::uint32_t start, std::uint32_t length, std::uint64_t startNs,
                              std::uint64_t endNs) {
    const std::uint32_t first = wrap(start);
    const std::uint32_t count = std::min(length, size() - first);
    change_.kind = kind;
    change_.start = first;
    change_.startNs = startNs;
    change_.endNs = endNs;
    // assign keeps the buffer: a byte program a few microseconds apart allocates nothing.
    change_.before.assign(cells_.begin() + first, cells_.begin() + first + count);
    change_.recorded = true;
}

std::vector<std::uint8_t> FlashArray::heldAt(std::uint64_t nowNs) const {
    if (!change_.recorded || nowNs < change_.startNs || nowNs >= change_.endNs) return contents();
    return heldPartway(nowNs - change_.startNs, change_.endNs - change_.startNs);
}

std::vector<std::uint8_t> FlashArray::heldPartway(std::uint64_t doneNs, std::uint64_t totalNs) const {
    std::vector<std::uint8_t> held = contents();
    if (!change_.recorded || doneNs >= totalNs) return held;
    const std::uint64_t length = change_.before.size();
    // The cells the operation has finished, in address order.
    const std::uint64_t reached = length * doneNs / totalNs;
    for (std::uint64_t i = reached; i < length; ++i) {
        const std::uint8_t before = change_.before[i];
        std::uint8_t& cell = held[change_.start + i];
        const bool atThisByte = i == reached && change_.kind == CellChange::Program;
        cell = atThisByte ? halfProgrammed(before, cell) : before;
    }
    return held;
}

void FlashArray::eraseAll() {
    for (std::uint32_t a = 0; a < size(); ++a)
        if (!stuck(a)) cells_[a] = kErasedByte;
}

}  // namespace vorlex::sim
