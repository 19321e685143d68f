// Parallel page-write EEPROMs with software data protection (SDP): SST29EE/LE, AT29C/LV,
// W29EE011.
//
// A page write loads bytes of one 128-byte page; each byte must follow the one before
// within the byte-load limit, and when that limit passes (W29EE011: after its own idle
// time) the write cycle starts. The cycle replaces the whole page: bytes not loaded are
// written as 0xFF. From the first byte loaded until the cycle ends, reads return the
// data-polling status and writes outside the page are ignored.
//
// With SDP on, only a page that follows the enable sequence (AA, 55, A0 on the unlock
// addresses) is loaded; plain writes are ignored. Command sequences are recognised whatever
// the protection and are never loaded as data: their cycles are held back, and only when
// the sequence breaks with SDP off are the held cycles loaded as the plain writes they were.
// A sequence's cycles are byte loads: one that does not come within the byte-load limit of
// the cycle before breaks the sequence, and the held cycles were a page load begun then.
// Enabling or disabling SDP is itself a write: the page (0 to 128 bytes) may follow within
// the byte-load limit, and when none does the write cycle runs all the same.
// The parts power up with SDP off; "locked" powers them up with SDP on.
#include <array>
#include <optional>

#include "sim/flash_context.h"
#include "sim/flash_families.h"
#include "sim/flash_jedec_commands.h"
#include "sim/flash_status.h"

namespace vorlex::sim {
namespace {

using namespace jedec;

enum class CommandState {
    Ready,
    FirstUnlock,           // AA at the first unlock address
    SecondUnlock,          // then 55 at the second
    SixCycleArmed,         // ... 80
    SixCycleFirstUnlock,   // ... 80, AA
    SixCycleSecondUnlock,  // ... 80, AA, 55
};

enum class Operation { None, PageWrite, ChipErase };

// The longest command sequence is six cycles; the last completes it, so five are held.
constexpr std::size_t kMostHeldCycles = 5;

struct Cycle {
    std::uint32_t address;
    std::uint8_t data;
    std::uint64_t atNs;
};

class PageEeprom final : public ParallelFlash {
public:
    explicit PageEeprom(PartSetup setup) : part_(setup), sdpOn_(part_.locked()) {}

    const PartSpec& spec() const override { return part_.spec(); }
    const std::vector<std::uint8_t>& contents() const override { return part_.array().contents(); }
    unsigned chipErases() const override { return part_.array().chipErases(); }
    std::uint64_t bytesProgrammed() const override { return part_.array().bytesProgrammed(); }
    std::uint64_t lastProgrammedNs() const override { return part_.array().lastProgrammedNs(); }

    // The cells take a loaded page only in the write cycle's program time, its last
    // pageProgramUs: a cut while bytes are loaded, or in the idle time before, leaves the page
    // as it was; a cut within the program time leaves the bytes the cycle has reached written.
    std::vector<std::uint8_t> heldAtPowerCut() const override {
        const FlashArray& array = part_.array();
        const std::uint64_t now = part_.nowNs();
        if (operation_ == Operation::ChipErase) return array.heldAt(now);
        if (operation_ != Operation::PageWrite || !pageRecorded_) return array.contents();
        const std::uint64_t programNs = spec().pageProgramUs * kNanosecondsPerMicrosecond;
        const std::uint64_t programStartNs = writeCycleEndNs() - programNs;
        return array.heldPartway(now > programStartNs ? now - programStartNs : 0, programNs);
    }

    std::uint8_t read(std::uint32_t address) override {
        expireSequence(part_.nowNs());
        settle(part_.nowNs());
        const bool pageCycle = operation_ == Operation::PageWrite;
        if ((loading_ || busy_.busy(part_.nowNs())) && pageCycle && part_.faults().earlyReady)
            return part_.array().read(address);  // the loaded bytes, as if written
        if (loading_ || busy_.busy(part_.nowNs())) {
            toggle_ = !toggle_;
            return operation_ == Operation::ChipErase ? erasePollingStatus(toggle_)
                                                      : programPollingStatus(lastLoaded_, toggle_);
        }
        if (idMode_) return idModeRead(address, spec().maker, spec().device);
        return part_.array().read(address);
    }

    void write(std::uint32_t address, std::uint8_t data) override {
        const std::uint64_t now = part_.nowNs();
        expireSequence(now);
        settle(now);
        if (busy_.busy(now)) return;
        if (loading_) {
            if (pageOf(address) == loadPage_) load(address, data, now);
            return;
        }
        // The write right after the enable sequence is the page's first byte.
        if (awaitingPage_ && now <= awaitDeadlineNs_) {
            awaitingPage_ = false;
            startPage(address, data, now);
            return;
        }
        awaitingPage_ = false;
        commandCycle(address, data, now);
    }

private:
    std::uint64_t limitNs() const { return spec().byteLoadLimitUs * kNanosecondsPerMicrosecond; }
    std::uint32_t pageOf(std::uint32_t address) const { return part_.array().wrap(address) / spec().pageSize; }

    bool at(std::uint32_t address, std::uint32_t unlockAddress) const {
        const std::uint32_t mask = spec().commandAddressMask;
        return (address & mask) == (unlockAddress & mask);
    }

    // The byte-load window closes when the limit passes; the write cycle then runs, after
    // a protection command with no page too.
    void settle(std::uint64_t now) {
        if (awaitingPage_ && now > awaitDeadlineNs_) {
            awaitingPage_ = false;
            operation_ = Operation::PageWrite;
            pageRecorded_ = false;  // the protection's own write cycle: no cell changes
            lastLoadNs_ = awaitDeadlineNs_ - limitNs();
            busy_.startUntil(writeCycleEndNs());
        }
        if (!loading_ || now <= lastLoadNs_ + limitNs()) return;
        loading_ = false;
        busy_.startUntil(writeCycleEndNs());
    }

    std::uint64_t writeCycleEndNs() const {
        return lastLoadNs_ + (spec().writeStartIdleUs + spec().pageProgramUs) * kNanosecondsPerMicrosecond;
    }

    // After an SDP command the next write within the limit is the first byte of its page.
    void awaitPage(std::uint8_t command, std::uint64_t now) {
        awaitingPage_ = true;
        awaitDeadlineNs_ = now + limitNs();
        lastLoaded_ = command;
    }

    // A sequence whose next cycle did not come within the byte-load limit was not a
    // command: its cycles were plain writes at their own times.
    void expireSequence(std::uint64_t now) {
        if (heldCount_ == 0 || now <= held_[heldCount_ - 1].atNs + limitNs()) return;
        const std::array<Cycle, kMostHeldCycles> held = held_;
        const std::size_t count = heldCount_;
        resetSequence();
        for (std::size_t i = 0; i < count; ++i) plainWrite(held[i].address, held[i].data, held[i].atNs);
    }

    void commandCycle(std::uint32_t address, std::uint8_t data, std::uint64_t now) {
        const bool first = at(address, kUnlockAddress1);
        const bool second = at(address, kUnlockAddress2);
        // The state a cycle leads to when it extends the sequence.
        std::optional<CommandState> next;
        switch (state_) {
        case CommandState::Ready:
            if (first && data == kUnlockData1) next = CommandState::FirstUnlock;
            break;
        case CommandState::FirstUnlock:
            if (second && data == kUnlockData2) next = CommandState::SecondUnlock;
            break;
        case CommandState::SecondUnlock:
            if (first && completeThreeCycle(data, now)) return;
            if (first && data == ERASE_SETUP) next = CommandState::SixCycleArmed;
            break;
        case CommandState::SixCycleArmed:
            if (first && data == kUnlockData1) next = CommandState::SixCycleFirstUnlock;
            break;
        case CommandState::SixCycleFirstUnlock:
            if (second && data == kUnlockData2) next = CommandState::SixCycleSecondUnlock;
            break;
        case CommandState::SixCycleSecondUnlock:
            if (first && completeSixCycle(data, now)) return;
            break;
        }
        if (next) {
            held_[heldCount_++] = Cycle{address, data, now};
            state_ = *next;
            return;
        }
        breakSequence(address, data, now);
    }

    bool completeThreeCycle(std::uint8_t data, std::uint64_t now) {
        switch (data) {
        case BYTE_PROGRAM:  // SDP enable; the page follows
            sdpOn_ = part_.protectionTakes();  // a part whose protection never takes stays open
            awaitPage(data, now);
            break;
        case SOFTWARE_ID_ENTRY: idMode_ = true; break;
        case SOFTWARE_ID_EXIT: idMode_ = false; break;
        default: return false;
        }
        resetSequence();
        return true;
    }

    bool completeSixCycle(std::uint8_t data, std::uint64_t now) {
        switch (data) {
        case SDP_DISABLE:
            sdpOn_ = false;
            awaitPage(data, now);
            break;
        case SOFTWARE_ID_ENTRY_60: idMode_ = true; break;
        case CHIP_ERASE:
            if (spec().chipEraseUs == 0) return false;
            chipErase(now);
            break;
        default: return false;
        }
        resetSequence();
        return true;
    }

    void resetSequence() {
        state_ = CommandState::Ready;
        heldCount_ = 0;
    }

    // The cycles held so far were not a command after all. With SDP off they were plain
    // writes and are loaded as such; with SDP on they are dropped, as plain writes are.
    void breakSequence(std::uint32_t address, std::uint8_t data, std::uint64_t now) {
        const bool restart = state_ != CommandState::Ready;
        const std::array<Cycle, kMostHeldCycles> held = held_;
        const std::size_t count = heldCount_;
        resetSequence();
        if (!restart) {
            plainWrite(address, data, now);
            return;
        }
        for (std::size_t i = 0; i < count; ++i) plainWrite(held[i].address, held[i].data, held[i].atNs);
        write(address, data);
    }

    void plainWrite(std::uint32_t address, std::uint8_t data, std::uint64_t now) {
        if (loading_) {
            if (pageOf(address) == loadPage_) load(address, data, now);
            return;
        }
        if (sdpOn_ || idMode_) return;
        startPage(address, data, now);
    }

    void startPage(std::uint32_t address, std::uint8_t data, std::uint64_t now) {
        FlashArray& array = part_.array();
        loading_ = true;
        operation_ = Operation::PageWrite;
        loadPage_ = pageOf(address);
        array.beginProgram(address);
        // Timed by the write cycle (heldAtPowerCut), whose start the loads still move.
        array.changeBegins(CellChange::Rewrite, loadPage_ * spec().pageSize, spec().pageSize, now, BusyTimer::kForever);
        pageRecorded_ = true;
        // The write cycle replaces the whole page; its cells take the loaded bytes as they
        // come (a read shows status until the cycle ends).
        array.clearPage(loadPage_ * spec().pageSize, spec().pageSize);
        load(address, data, now);
    }

    void load(std::uint32_t address, std::uint8_t data, std::uint64_t now) {
        part_.array().replaceByte(address, data);
        lastLoaded_ = data;
        lastLoadNs_ = now;
    }

    void chipErase(std::uint64_t now) {
        part_.chipEraseBegins();
        operation_ = Operation::ChipErase;
        if (part_.faults().eraseHangs) {
            busy_.startForever();
            return;
        }
        part_.array().changeBegins(CellChange::Erase, 0, part_.array().size(), now,
                                   BusyTimer::endFor(now, spec().chipEraseUs));
        part_.array().eraseAll();
        busy_.startFor(now, spec().chipEraseUs);
    }

    FlashContext part_;
    CommandState state_ = CommandState::Ready;
    std::array<Cycle, kMostHeldCycles> held_{};
    std::size_t heldCount_ = 0;
    bool sdpOn_;
    bool idMode_ = false;
    bool awaitingPage_ = false;
    std::uint64_t awaitDeadlineNs_ = 0;
    bool loading_ = false;
    std::uint32_t loadPage_ = 0;
    std::uint64_t lastLoadNs_ = 0;
    std::uint8_t lastLoaded_ = 0;
    Operation operation_ = Operation::None;
    bool pageRecorded_ = false;  // the page write's cells are recorded in the array
    bool toggle_ = false;
    BusyTimer busy_;
};

}  // namespace

std::unique_ptr<ParallelFlash> makePageEeprom(PartSetup setup) {
    return std::make_unique<PageEeprom>(std::move(setup));
}

}  // namespace vorlex::sim
