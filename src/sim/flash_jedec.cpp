// Parallel flash that programs a byte at a time after a chip erase: SST39SF/VF, AT49F,
// AM29LV, W39L, PM39LV, A290011.
//
// Commands come as write cycles on the unlock addresses the part decodes (A14..A0 on most,
// A10..A0 on the AM29LV parts); a cycle that does not fit the sequence returns the part to
// read mode. While a program or erase runs, every write is ignored and every read returns
// the DQ7/DQ6 status. "locked" (write-protect pin held) makes the part ignore program and
// erase but still answer its identifier.
#include "sim/flash_context.h"
#include "sim/flash_families.h"
#include "sim/flash_jedec_commands.h"
#include "sim/flash_status.h"

namespace vorlex::sim {
namespace {

using namespace jedec;

enum class CommandState {
    Ready,              // no cycle of a command seen
    FirstUnlock,        // AA at the first unlock address
    SecondUnlock,       // then 55 at the second
    ProgramArmed,       // ... A0: the next write is the datum
    EraseArmed,         // ... 80
    EraseFirstUnlock,   // ... 80, AA
    EraseSecondUnlock,  // ... 80, AA, 55: 10 erases the chip
};

enum class Operation { None, Program, Erase };

class JedecFlash final : public ParallelFlash {
public:
    explicit JedecFlash(PartSetup setup) : part_(setup) {}

    const PartSpec& spec() const override { return part_.spec(); }
    const std::vector<std::uint8_t>& contents() const override { return part_.array().contents(); }
    unsigned chipErases() const override { return part_.array().chipErases(); }
    std::uint64_t bytesProgrammed() const override { return part_.array().bytesProgrammed(); }
    std::uint64_t lastProgrammedNs() const override { return part_.array().lastProgrammedNs(); }
    std::vector<std::uint8_t> heldAtPowerCut() const override { return part_.array().heldAt(part_.nowNs()); }

    std::uint8_t read(std::uint32_t address) override {
        if (busy_.busy(part_.nowNs())) {
            // A part that shows its erase finished at once reads as erased meanwhile.
            if (operation_ == Operation::Erase && part_.faults().earlyReady) return part_.array().read(address);
            return busyStatus();
        }
        if (idMode_) return idModeRead(address, spec().maker, spec().device);
        return part_.array().read(address);
    }

    void write(std::uint32_t address, std::uint8_t data) override {
        if (busy_.busy(part_.nowNs())) return;  // the embedded algorithm owns the part
        if (state_ == CommandState::ProgramArmed) {
            state_ = CommandState::Ready;
            programByte(address, data);
            return;
        }
        // The reset command works between any two cycles, at any address.
        if (data == SOFTWARE_ID_EXIT && state_ != CommandState::SecondUnlock) {
            state_ = CommandState::Ready;
            idMode_ = false;
            return;
        }
        state_ = next(address, data);
    }

private:
    bool at(std::uint32_t address, std::uint32_t unlockAddress) const {
        const std::uint32_t mask = spec().commandAddressMask;
        return (address & mask) == (unlockAddress & mask);
    }

    CommandState next(std::uint32_t address, std::uint8_t data) {
        const bool first = at(address, kUnlockAddress1);
        const bool second = at(address, kUnlockAddress2);
        switch (state_) {
        case CommandState::Ready:
        case CommandState::ProgramArmed:
            break;
        case CommandState::FirstUnlock:
            if (second && data == kUnlockData2) return CommandState::SecondUnlock;
            break;
        case CommandState::SecondUnlock:
            if (!first) break;
            if (data == SOFTWARE_ID_ENTRY) {
                idMode_ = true;
                return CommandState::Ready;
            }
            if (data == SOFTWARE_ID_EXIT) {
                idMode_ = false;
                return CommandState::Ready;
            }
            // In software-ID mode only the exit is taken.
            if (idMode_) return CommandState::Ready;
            if (data == BYTE_PROGRAM) return CommandState::ProgramArmed;
            if (data == ERASE_SETUP) return CommandState::EraseArmed;
            break;
        case CommandState::EraseArmed:
            if (first && data == kUnlockData1) return CommandState::EraseFirstUnlock;
            break;
        case CommandState::EraseFirstUnlock:
            if (second && data == kUnlockData2) return CommandState::EraseSecondUnlock;
            break;
        case CommandState::EraseSecondUnlock:
            if (first && data == CHIP_ERASE) {
                chipErase();
                return CommandState::Ready;
            }
            break;
        }
        // A cycle that breaks the sequence may itself begin a new one.
        return first && data == kUnlockData1 ? CommandState::FirstUnlock : CommandState::Ready;
    }

    void programByte(std::uint32_t address, std::uint8_t data) {
        if (part_.locked()) return;
        FlashArray& array = part_.array();
        array.beginProgram(address);
        const std::uint64_t now = part_.nowNs();
        array.changeBegins(CellChange::Program, address, 1, now, BusyTimer::endFor(now, spec().byteProgramUs));
        array.programByte(address, data);
        operation_ = Operation::Program;
        pollingDatum_ = data;
        busy_.startFor(part_.nowNs(), spec().byteProgramUs);
    }

    void chipErase() {
        if (part_.locked()) return;
        part_.chipEraseBegins();
        operation_ = Operation::Erase;
        if (part_.faults().eraseHangs) {
            busy_.startForever();
            return;
        }
        const std::uint64_t now = part_.nowNs();
        part_.array().changeBegins(CellChange::Erase, 0, part_.array().size(), now,
                                   BusyTimer::endFor(now, spec().chipEraseUs));
        part_.array().eraseAll();
        busy_.startFor(now, spec().chipEraseUs);
    }

    std::uint8_t busyStatus() {
        toggle_ = !toggle_;
        return operation_ == Operation::Erase ? erasePollingStatus(toggle_)
                                              : programPollingStatus(pollingDatum_, toggle_);
    }

    FlashContext part_;
    CommandState state_ = CommandState::Ready;
    bool idMode_ = false;
    Operation operation_ = Operation::None;
    std::uint8_t pollingDatum_ = 0;
    bool toggle_ = false;
    BusyTimer busy_;
};

}  // namespace

std::unique_ptr<ParallelFlash> makeJedecFlash(PartSetup setup) {
    return std::make_unique<JedecFlash>(std::move(setup));
}

}  // namespace vorlex::sim
