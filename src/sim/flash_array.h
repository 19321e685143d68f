// The memory cells of a flash part: what every family shares. Programming ANDs into the
// cells (bits go only from 1 to 0); only an erase, or a page EEPROM's own write cycle,
// brings them back to 1. Stuck bytes never change; bad bytes are programmed with their
// lowest bit inverted; a flaky page reads back wrong once after its first program; a fading
// byte loses what was programmed into it a while later. Counts what the part did for the
// trace's closing line.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/clock.h"
#include "sim/flash_faults.h"

namespace vorlex::sim {

inline constexpr std::uint8_t kErasedByte = 0xFF;

// The page a flaky-page fault covers on a part that programs a byte at a time.
inline constexpr std::uint32_t kBytePartFaultPage = 128;

// How long a fading cell holds a byte programmed into it, in virtual time: long enough for
// a program routine's own read-back of that byte, well short of the read of the whole part
// that follows the programming (the lock probe alone waits half a second first).
inline constexpr std::uint64_t kFadeAfterUs = 50000;

// How an operation changes the cells it covers, for what they hold when the power goes
// while it runs. Each goes through its cells in address order over its busy time:
// - Erase: the cells it has reached are erased (0xFF), the others hold what they held.
// - Program: the bytes it has reached are programmed; in the byte it is at, the lower half
//   (by bit number) of the bits going from 1 to 0 are done; the bytes after it are as before.
// - Rewrite (a page EEPROM's write cycle, a serial part whose program replaces the byte): the
//   bytes it has reached hold their new value, the others what they held.
enum class CellChange { Erase, Program, Rewrite };

class FlashArray {
public:
    // clock, when given, stamps the time of the last byte programmed.
    FlashArray(std::vector<std::uint8_t> contents, const PartFaults& faults, std::uint32_t pageSize,
               const VirtualClock* clock = nullptr);

    std::uint32_t size() const { return static_cast<std::uint32_t>(cells_.size()); }
    // Address lines above the part's size are not connected.
    std::uint32_t wrap(std::uint32_t address) const { return address & addressMask_; }
    const std::vector<std::uint8_t>& contents() const {
        if (fadesPending_) settleFades();
        return cells_;
    }

    // A read of the part in read mode (the flaky page answers wrong once here).
    std::uint8_t read(std::uint32_t address) {
        const std::uint32_t a = wrap(address);
        if (fadesPending_) settleFades();
        if (flakyArmed_ && a / faultPage_ == flakyArmedPage_) return flakyRead(a);
        return cells_[a];
    }

    // One program operation has begun: its bytes follow with programByte/replaceByte.
    void beginProgram(std::uint32_t address);
    // Programs one byte (AND into the cell); counted as programmed.
    void programByte(std::uint32_t address, std::uint8_t value);
    // Writes a byte over whatever the cell held (ICE25P05 page program, page EEPROM load);
    // counted as programmed.
    void replaceByte(std::uint32_t address, std::uint8_t value);
    // A page EEPROM's write cycle clears the page before the loaded bytes go in; not counted.
    void clearPage(std::uint32_t pageStart, std::uint32_t pageSize);
    // A chip erase has begun (counted); completes sets every cell to 0xFF.
    void noteChipErase() { ++chipErases_; }
    void eraseAll();

    // An operation that will change `length` cells from `start` begins (called before it
    // changes them); it runs from startNs to endNs of virtual time. Only the last one is kept:
    // a part takes no second operation while one runs.
    void changeBegins(CellChange kind, std::uint32_t start, std::uint32_t length, std::uint64_t startNs,
                      std::uint64_t endNs);
    // What the cells hold if the power goes at nowNs: the last operation's cells as far as it
    // had gone then (all of them as they stand once it has ended).
    std::vector<std::uint8_t> heldAt(std::uint64_t nowNs) const;
    // The same, for a model that times its operation itself: doneNs of its totalNs passed.
    std::vector<std::uint8_t> heldPartway(std::uint64_t doneNs, std::uint64_t totalNs) const;

    unsigned chipErases() const { return chipErases_; }
    std::uint64_t bytesProgrammed() const { return bytesProgrammed_; }
    // Virtual time at which the last byte programmed was taken into the cells.
    std::uint64_t lastProgrammedNs() const { return lastProgrammedNs_; }

private:
    bool stuck(std::uint32_t address) const;
    // The value a bad byte takes in place of the one it was given.
    std::uint8_t taken(std::uint32_t address, std::uint8_t value) const;
    std::uint8_t flakyRead(std::uint32_t address);
    // A programmed byte of a fading cell starts to fade; erases the cells whose time is up.
    void noteProgrammed(std::uint32_t address);
    void settleFades() const;

    // Mutable for the fading cells only: their charge leaks out whether or not anyone looks,
    // so even the contents as they stand now show it.
    mutable std::vector<std::uint8_t> cells_;
    std::uint32_t addressMask_;
    std::vector<std::uint32_t> stuckBytes_;
    std::vector<std::uint32_t> badBytes_;
    // Pages with a flaky-page fault that have not had their first program yet.
    std::vector<std::uint32_t> flakyPagesPending_;
    std::uint32_t faultPage_;
    bool flakyArmed_ = false;
    std::uint32_t flakyArmedPage_ = 0;
    struct FadingCell {
        std::uint32_t address;
        std::uint64_t fadesAtNs = 0;
        bool fading = false;  // it holds a programmed byte that has not faded yet
    };
    mutable std::vector<FadingCell> fadingCells_;
    mutable bool fadesPending_ = false;
    struct ChangeInFlight {
        CellChange kind = CellChange::Erase;
        std::uint32_t start = 0;
        std::uint64_t startNs = 0;
        std::uint64_t endNs = 0;
        std::vector<std::uint8_t> before;  // the cells it covers, as they were
        bool recorded = false;
    };
    ChangeInFlight change_;
    unsigned chipErases_ = 0;
    std::uint64_t bytesProgrammed_ = 0;
    const VirtualClock* clock_;
    std::uint64_t lastProgrammedNs_ = 0;
    void stamp() {
        if (clock_ != nullptr) lastProgrammedNs_ = clock_->nanoseconds();
    }
};

}  // namespace vorlex::sim
