// SPI flash of the common instruction set: AT25F512/1024, M25P05/10, PM25LV512/010,
// ICE25P05 and SST25VF512.
//
// Read, status and identification answers stream while the clock runs; write enable,
// write disable, status write, program and erase take effect when chip select rises at a
// byte boundary after exactly their bytes (a frame cut inside a byte does nothing). While
// the part is busy it takes only RDSR. Program, erase and status write need the write
// latch (SST25VF512's status write needs EWSR in the frame before instead) and clear it
// when they are accepted, except on ICE25P05, which keeps it until WRDI. Any block
// protection bit set refuses program and erase anywhere in the part.
#include <array>

#include "sim/flash_context.h"
#include "sim/flash_families.h"
#include "sim/flash_spi_opcodes.h"
#include "sim/flash_spi_pins.h"
#include "sim/flash_status.h"

namespace vorlex::sim {
namespace {

using namespace spi;

enum class Phase {
    Opcode,   // the frame's first byte
    Address,  // three address (or dummy) bytes
    Data,     // bytes taken by the instruction
    Output,   // the part answers; further input is not looked at
    Ignore,   // nothing more is taken from this frame
};

enum class Answer { Floating, Status, Contents, Rdid, IdPairs };

constexpr std::uint32_t kLargestPage = 256;
constexpr std::uint8_t kStatusWritable = kStatusBlockProtect | kStatusTopBit;
constexpr std::uint32_t kOpcodeOnly = 1;
constexpr std::uint32_t kStatusWriteBytes = 2;
constexpr std::uint32_t kByteProgramBytes = 1 + kAddressBytes + 1;
constexpr std::uint32_t kAaiNextBytes = 2;
constexpr std::uint8_t kFloating = 0xFF;
constexpr int kLateBitShift = 7;  // the bit a late answer carries into the next byte's top

class SpiFlash final : public SpiPins {
public:
    explicit SpiFlash(PartSetup setup) : part_(setup) {
        const bool protectedAtPowerUp = spec().protectedAtPowerUp && part_.protectionTakes();
        if (part_.locked() || protectedAtPowerUp) statusBits_ = kStatusBlockProtect;
        if (part_.faults().busyForever) busy_.startForever();
    }

    const PartSpec& spec() const override { return part_.spec(); }
    const std::vector<std::uint8_t>& contents() const override { return part_.array().contents(); }
    unsigned chipErases() const override { return part_.array().chipErases(); }
    std::uint64_t bytesProgrammed() const override { return part_.array().bytesProgrammed(); }
    std::uint64_t lastProgrammedNs() const override { return part_.array().lastProgrammedNs(); }
    std::vector<std::uint8_t> heldAtPowerCut() const override { return part_.array().heldAt(part_.nowNs()); }

    // A READ frame without the bit traffic: it ends auto address increment and stands
    // between an EWSR and a status write, as the frame on the pins does.
    std::uint8_t readThroughRomInterface(std::uint32_t address) override {
        frameBegins();
        startInstruction(READ);
        phase_ = Phase::Ignore;
        if (!accepted_) return kFloating;
        return part_.array().read(address);
    }

protected:
    void frameBegins() override {
        phase_ = Phase::Opcode;
        answer_ = Answer::Floating;
        accepted_ = false;
        addressBytes_ = 0;
        address_ = 0;
        dataBytes_ = 0;
        answerIndex_ = 0;
        lateCarry_ = 0;
        ewsrArmed_ = ewsrPending_;
        ewsrPending_ = false;
    }

    void byteReceived(std::uint8_t value) override {
        switch (phase_) {
        case Phase::Opcode: startInstruction(value); break;
        case Phase::Address:
            address_ = address_ << kAddressByteShift | value;
            if (++addressBytes_ == kAddressBytes) addressComplete();
            break;
        case Phase::Data: takeData(value); break;
        case Phase::Output:
        case Phase::Ignore: break;
        }
    }

    std::optional<std::uint8_t> nextOutput() override {
        if (phase_ != Phase::Output) return std::nullopt;
        switch (answer_) {
        case Answer::Floating: return std::nullopt;
        case Answer::Status: return status();
        case Answer::Contents: {
            const std::uint8_t value = part_.array().read(address_);
            address_ = part_.array().wrap(address_ + 1);
            return value;
        }
        case Answer::Rdid: {
            const std::uint32_t index = answerIndex_++;
            if (index == 0) return spec().maker;
            if (index == 1) return spec().device;
            return std::nullopt;
        }
        case Answer::IdPairs: {
            const std::uint8_t value = (answerIndex_++ % 2 == 0) ? spec().maker : spec().device;
            if (!lateAnswer_) return value;
            // One bit late: a leading 0, then the answer's bits one place behind.
            const auto shifted = static_cast<std::uint8_t>(lateCarry_ << kLateBitShift | value >> 1);
            lateCarry_ = value & 1;
            return shifted;
        }
        }
        return std::nullopt;
    }

    void frameEnds(bool wholeBytes) override {
        if (!accepted_ || !wholeBytes) return;
        const std::uint32_t bytes = bytesInFrame();
        switch (opcode_) {
        case WREN:
            if (bytes == kOpcodeOnly) wel_ = true;
            break;
        case WRDI:
            if (bytes == kOpcodeOnly) {
                wel_ = false;
                aai_ = false;
            }
            break;
        case EWSR:
            if (bytes == kOpcodeOnly) ewsrPending_ = true;
            break;
        case WRSR:
            if (bytes == kStatusWriteBytes) writeStatus();
            break;
        case PAGE_PROGRAM:
            if (spec().autoAddressIncrement) {
                if (bytes == kByteProgramBytes) programSingleByte();
            } else if (bytes > 1 + kAddressBytes) {
                programPage();
            }
            break;
        case AAI:
            if (bytes == (aai_ ? kAaiNextBytes : kByteProgramBytes)) programNextAaiByte();
            break;
        default:
            if (opcode_ == spec().chipEraseOpcode && bytes == kOpcodeOnly) chipErase();
            break;
        }
    }

private:
    bool busy() const { return busy_.busy(part_.nowNs()); }
    bool blockProtected() const { return (statusBits_ & kStatusBlockProtect) != 0; }
    bool mayWrite() const { return wel_ && !blockProtected(); }

    std::uint8_t status() const {
        std::uint8_t value = statusBits_;
        if (busy() && !part_.faults().earlyReady) value |= kStatusBusy;
        if (wel_) value |= kStatusWriteLatch;
        if (aai_) value |= kStatusAaiMode;
        return value;
    }

    void startInstruction(std::uint8_t opcode) {
        opcode_ = opcode;
        phase_ = Phase::Ignore;
        if (busy()) {
            if (opcode == RDSR) answer(Answer::Status);
            return;
        }
        // Auto address increment ends with any instruction but its own and RDSR.
        if (aai_ && opcode != AAI && opcode != RDSR) {
            aai_ = false;
            wel_ = false;
        }
        accepted_ = true;
        const PartSpec& part = spec();
        switch (opcode) {
        case RDSR: answer(Answer::Status); return;
        case READ: phase_ = Phase::Address; return;
        case PAGE_PROGRAM: phase_ = Phase::Address; return;
        case WRSR: phase_ = Phase::Data; return;
        case WREN:
        case WRDI: return;
        case EWSR:
            if (!part.statusWriteNeedsEwsr) accepted_ = false;
            return;
        case RDID_15:
            if (part.answersRdid15) answer(Answer::Rdid);
            else accepted_ = false;
            return;
        case RES_AB:
            if (part.answersRes && !part_.faults().lateId) phase_ = Phase::Address;
            else accepted_ = false;
            return;
        case READ_ID_90:
            if (part.answersReadId90) phase_ = Phase::Address;
            else accepted_ = false;
            return;
        case AAI:
            if (!part.autoAddressIncrement) accepted_ = false;
            else phase_ = aai_ ? Phase::Data : Phase::Address;
            return;
        default:
            if (opcode != part.chipEraseOpcode) accepted_ = false;
            return;
        }
    }

    void answer(Answer kind) {
        phase_ = Phase::Output;
        answer_ = kind;
    }

    void addressComplete() {
        address_ = part_.array().wrap(address_);
        switch (opcode_) {
        case READ: answer(Answer::Contents); break;
        case RES_AB:
        case READ_ID_90:
            answerIndex_ = spec().idFromAddress ? (address_ & 1) : 0;
            lateAnswer_ = opcode_ == READ_ID_90 && part_.faults().lateId;
            answer(Answer::IdPairs);
            break;
        case PAGE_PROGRAM:
            latched_.fill(false);
            phase_ = Phase::Data;
            break;
        case AAI: phase_ = Phase::Data; break;
        default: phase_ = Phase::Ignore; break;
        }
    }

    void takeData(std::uint8_t value) {
        const std::uint32_t index = dataBytes_++;
        switch (opcode_) {
        case WRSR:
        case AAI:
            if (index == 0) datum_ = value;
            break;
        case PAGE_PROGRAM:
            if (spec().autoAddressIncrement) {
                if (index == 0) datum_ = value;
            } else {
                // The page buffer: addresses wrap within the page.
                const std::uint32_t offset = (address_ + index) % spec().pageSize;
                pageBuffer_[offset] = value;
                latched_[offset] = true;
            }
            break;
        default: break;
        }
    }

    void finishWrite() {
        if (!spec().keepsWriteLatch) wel_ = false;
    }

    void writeStatus() {
        const bool allowed = spec().statusWriteNeedsEwsr ? ewsrArmed_ : wel_;
        if (!allowed) return;
        // A part whose protection never takes keeps its block-protection bits clear.
        const std::uint8_t taken = part_.protectionTakes() ? kStatusWritable : kStatusTopBit;
        statusBits_ = static_cast<std::uint8_t>((statusBits_ & ~kStatusWritable) | (datum_ & taken));
        finishWrite();
        busy_.startFor(part_.nowNs(), spec().statusWriteUs);
    }

    // A program of `length` bytes from `start` that keeps the part busy for `microseconds`.
    void programBegins(std::uint32_t start, std::uint32_t length, std::uint64_t microseconds) {
        const std::uint64_t now = part_.nowNs();
        const CellChange kind = spec().programReplaces ? CellChange::Rewrite : CellChange::Program;
        part_.array().changeBegins(kind, start, length, now, BusyTimer::endFor(now, microseconds));
    }

    void store(std::uint32_t address, std::uint8_t value) {
        if (spec().programReplaces) part_.array().replaceByte(address, value);
        else part_.array().programByte(address, value);
    }

    void programPage() {
        if (!mayWrite()) return;
        const PartSpec& part = spec();
        const std::uint32_t pageStart = address_ - address_ % part.pageSize;
        part_.array().beginProgram(pageStart);
        std::uint32_t count = 0;
        for (std::uint32_t offset = 0; offset < part.pageSize; ++offset) count += latched_[offset] ? 1 : 0;
        const std::uint64_t busyUs = part.pageProgramUs + static_cast<std::uint64_t>(count) * part.byteProgramUs;
        programBegins(pageStart, part.pageSize, busyUs);
        for (std::uint32_t offset = 0; offset < part.pageSize; ++offset)
            if (latched_[offset]) store(pageStart + offset, pageBuffer_[offset]);
        finishWrite();
        busy_.startFor(part_.nowNs(), busyUs);
    }

    void programSingleByte() {
        if (!mayWrite()) return;
        part_.array().beginProgram(address_);
        programBegins(address_, 1, spec().byteProgramUs);
        store(address_, datum_);
        finishWrite();
        busy_.startFor(part_.nowNs(), spec().byteProgramUs);
    }

    // AAI keeps the write latch set from byte to byte; it ends at the top of the part.
    void programNextAaiByte() {
        if (!aai_) {
            if (!mayWrite()) return;
            aai_ = true;
            aaiAddress_ = address_;
        }
        part_.array().beginProgram(aaiAddress_);
        programBegins(aaiAddress_, 1, spec().byteProgramUs);
        store(aaiAddress_, datum_);
        busy_.startFor(part_.nowNs(), spec().byteProgramUs);
        if (++aaiAddress_ >= part_.array().size()) {
            aai_ = false;
            wel_ = false;
        }
    }

    void chipErase() {
        if (!mayWrite()) return;
        part_.chipEraseBegins();
        finishWrite();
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

    FlashContext part_;
    std::uint8_t statusBits_ = 0;  // block protection and the top bit; busy and latch apart
    bool wel_ = false;
    bool ewsrPending_ = false;  // EWSR in the frame just ended
    bool ewsrArmed_ = false;    // EWSR in the frame before this one
    bool aai_ = false;
    std::uint32_t aaiAddress_ = 0;
    BusyTimer busy_;

    // The frame in progress.
    Phase phase_ = Phase::Ignore;
    Answer answer_ = Answer::Floating;
    bool accepted_ = false;
    std::uint8_t opcode_ = 0;
    std::uint32_t addressBytes_ = 0;
    std::uint32_t address_ = 0;
    std::uint32_t dataBytes_ = 0;
    std::uint8_t datum_ = 0;
    std::uint32_t answerIndex_ = 0;
    bool lateAnswer_ = false;
    std::uint8_t lateCarry_ = 0;
    std::array<std::uint8_t, kLargestPage> pageBuffer_{};
    std::array<bool, kLargestPage> latched_{};
};

}  // namespace

std::unique_ptr<SerialFlash> makeSpiFlash(PartSetup setup) {
    return std::make_unique<SpiFlash>(std::move(setup));
}

}  // namespace vorlex::sim
