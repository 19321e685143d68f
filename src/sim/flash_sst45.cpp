// SST45LF010: a serial part with its own instruction set.
//
// Write enable and write disable are taken and change nothing. Chip erase is 0x60, three
// address bytes, 0xD0 and one more byte; byte program is 0x10, three address bytes, the
// datum and 0x00, with no write enable. Both take effect when chip select rises after
// exactly those six bytes. 0x9F streams the status byte for as long as the clock runs,
// bit 0 set meaning ready; while busy the part takes nothing else. "locked" refuses
// program and erase.
#include <array>

#include "sim/flash_context.h"
#include "sim/flash_families.h"
#include "sim/flash_spi_opcodes.h"
#include "sim/flash_spi_pins.h"
#include "sim/flash_status.h"

namespace vorlex::sim {
namespace {

using namespace spi;

constexpr std::uint32_t kCommandBytes = 6;  // both erase and program frames
constexpr std::uint32_t kEraseConfirmIndex = 4;
constexpr std::uint32_t kProgramDatumIndex = 4;
constexpr std::uint32_t kProgramTrailerIndex = 5;
constexpr std::uint32_t kFirstAnswerSlot = 1 + kAddressBytes;  // READ and RES answer here
constexpr std::uint8_t kFloating = 0xFF;
constexpr std::uint8_t kBusyStatus = 0x00;

class Sst45Flash final : public SpiPins {
public:
    explicit Sst45Flash(PartSetup setup) : part_(setup) {
        if (part_.faults().busyForever) busy_.startForever();
    }

    const PartSpec& spec() const override { return part_.spec(); }
    const std::vector<std::uint8_t>& contents() const override { return part_.array().contents(); }
    unsigned chipErases() const override { return part_.array().chipErases(); }
    std::uint64_t bytesProgrammed() const override { return part_.array().bytesProgrammed(); }
    std::uint64_t lastProgrammedNs() const override { return part_.array().lastProgrammedNs(); }
    std::vector<std::uint8_t> heldAtPowerCut() const override { return part_.array().heldAt(part_.nowNs()); }

    std::uint8_t readThroughRomInterface(std::uint32_t address) override {
        if (busy()) return kFloating;
        return part_.array().read(address);
    }

protected:
    void frameBegins() override {
        received_ = 0;
        answered_ = 0;
        ignored_ = false;
    }

    void byteReceived(std::uint8_t value) override {
        if (received_ == 0) ignored_ = busy() && value != SST45_STATUS_STREAM;
        if (received_ < frame_.size()) frame_[received_] = value;
        ++received_;
    }

    std::optional<std::uint8_t> nextOutput() override {
        if (ignored_ || received_ == 0) return std::nullopt;
        switch (frame_[0]) {
        case SST45_STATUS_STREAM: return busy() ? kBusyStatus : kSst45Ready;
        case READ:
            if (received_ < kFirstAnswerSlot) return std::nullopt;
            return part_.array().read(address() + answered_++);
        case RES_AB:
            if (received_ < kFirstAnswerSlot) return std::nullopt;
            return (answered_++ % 2 == 0) ? spec().maker : spec().device;
        default: return std::nullopt;
        }
    }

    void frameEnds(bool wholeBytes) override {
        if (ignored_ || !wholeBytes || received_ != kCommandBytes) return;
        if (frame_[0] == SST45_CHIP_ERASE && frame_[kEraseConfirmIndex] == SST45_ERASE_CONFIRM) chipErase();
        if (frame_[0] == SST45_BYTE_PROGRAM && frame_[kProgramTrailerIndex] == SST45_PROGRAM_TRAILER)
            programByte(address(), frame_[kProgramDatumIndex]);
    }

private:
    bool busy() const { return busy_.busy(part_.nowNs()); }

    std::uint32_t address() const {
        std::uint32_t a = 0;
        for (std::uint32_t i = 1; i <= kAddressBytes; ++i) a = a << kAddressByteShift | frame_[i];
        return part_.array().wrap(a);
    }

    void programByte(std::uint32_t address, std::uint8_t value) {
        if (part_.locked()) return;
        part_.array().beginProgram(address);
        const std::uint64_t now = part_.nowNs();
        part_.array().changeBegins(CellChange::Program, address, 1, now, BusyTimer::endFor(now, spec().byteProgramUs));
        part_.array().programByte(address, value);
        busy_.startFor(now, spec().byteProgramUs);
    }

    void chipErase() {
        if (part_.locked()) return;
        part_.chipEraseBegins();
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
    BusyTimer busy_;
    std::array<std::uint8_t, kCommandBytes> frame_{};
    std::uint32_t received_ = 0;
    std::uint32_t answered_ = 0;
    bool ignored_ = false;
};

}  // namespace

std::unique_ptr<SerialFlash> makeSst45Flash(PartSetup setup) {
    return std::make_unique<Sst45Flash>(std::move(setup));
}

}  // namespace vorlex::sim
