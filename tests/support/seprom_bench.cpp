/*
 * Chains a serial part, a tap and the simulated EEPROM controller, and gives the run's routines
 * two windows onto that controller, one for registers and one for ROM bytes. Both constructors end
 * in attach, which builds the chain from the part outwards because each link is constructed on the
 * one before. Accesses through a window charge bus time to the machine, while cntl1, cntl2 and
 * partStatus call the controller directly and skip that charge.
 */
#include "seprom_bench.h"

#include <stdexcept>

#include "sim/part_catalogue.h"

namespace vorlex::testing {
namespace {

constexpr std::uint32_t kWindowSize = 0x20000;
constexpr std::uint32_t kReadModeWord = 0x09000000;
constexpr std::uint32_t kReadAnswerWord = 0x09000010;
constexpr std::uint32_t kReadStatusSelected = 0x05u << 16;

}  // namespace

// The register aperture (only the controller's two registers answer) or the ROM window.
class SepromBench::BenchWindow : public Window {
public:
    // The registers flag fixes the access width: the register window takes only 32-bit accesses
    // and the ROM window only bytes. The other width throws, so a routine that uses the wrong view
    // fails at once.
    BenchWindow(sim::Machine& machine, sim::AtiSepromController& controller, bool registers,
                std::uint32_t address)
        : machine_(machine), controller_(controller), registers_(registers), address_(address) {}

    std::uint8_t read8(std::uint32_t offset) override {
        machine_.cost(sim::kCosts.mmioRead);
        if (registers_) throw std::logic_error("byte access to the register window");
        return controller_.readWindow(check(offset));
    }
    void write8(std::uint32_t offset, std::uint8_t value) override {
        machine_.cost(sim::kCosts.mmioWrite);
        if (registers_) throw std::logic_error("byte access to the register window");
        controller_.writeWindow(check(offset), value);
    }
    std::uint32_t read32(std::uint32_t offset) override {
        machine_.cost(sim::kCosts.mmioRead);
        if (!registers_) throw std::logic_error("32-bit access to the ROM window");
        return controller_.readRegister(check(offset));
    }
    void write32(std::uint32_t offset, std::uint32_t value) override {
        machine_.cost(sim::kCosts.mmioWrite);
        if (!registers_) throw std::logic_error("32-bit access to the ROM window");
        controller_.writeRegister(check(offset), value);
    }
    std::uint32_t linearAddress() const override { return address_; }
    std::uint32_t size() const override { return kWindowSize; }

private:
    std::uint32_t check(std::uint32_t offset) const {
        // The last accepted offset is 0x1FFFF, for either window.
        if (offset >= kWindowSize) throw std::out_of_range("access outside the window");
        return offset;
    }

    sim::Machine& machine_;
    sim::AtiSepromController& controller_;
    bool registers_;
    std::uint32_t address_;
};

SepromBench::SepromBench(const BenchPart& part)
    : machine_(sim::MachineConfig{}), platform_(machine_, terminal_) {
    sim::PartSetup setup;
    setup.spec = sim::findPart(part.name);
    // An unknown name and a part of another family end in the same exception, before spec is used
    // for its size.
    if (!setup.spec || setup.spec->family != sim::PartFamily::Serial)
        throw std::invalid_argument("not a serial part: " + part.name);
    setup.contents = part.contents;
    // Short contents are filled up with erased bytes and longer ones are cut to the part's size.
    setup.contents.resize(setup.spec->size, 0xFF);
    setup.locked = part.locked;
    setup.faults = part.faults;
    setup.machine = &machine_;
    part_ = sim::makeFlashPart(std::move(setup));
    auto* serial = dynamic_cast<sim::SerialFlash*>(part_.get());
    if (!serial) throw std::logic_error("the catalogue's serial part is not a SerialFlash");
    // part_ keeps ownership; the chain is built on a reference to the same object.
    attach(*serial);
}

SepromBench::SepromBench(sim::SerialFlash& part) : machine_(sim::MachineConfig{}), platform_(machine_, terminal_) {
    attach(part);
}

void SepromBench::attach(sim::SerialFlash& part) {
    tap_ = std::make_unique<SpiTap>(part);
    controller_ = std::make_unique<sim::AtiSepromController>(*tap_, machine_);
    // Both registers get their starting values before the windows and the run exist, so a
    // routine's first read already sees them.
    controller_->presetRegister(sim::kSepromCntl1, kReadModeWord);
    controller_->presetRegister(sim::kSepromCntl2, kEntryCntl2);
    registerWindow_ = std::make_unique<BenchWindow>(machine_, *controller_, true, 0xDFE00000);
    romWindow_ = std::make_unique<BenchWindow>(machine_, *controller_, false, 0xDFFC0000);
    run_ = std::make_unique<Run>(platform_);
}

// Defined here, where BenchWindow is a complete type, because destroying the unique_ptr members
// needs its definition.
SepromBench::~SepromBench() = default;

// The view gets a plain pointer to a window the bench owns, so it must not be used after the bench
// is gone.
RegView SepromBench::reg() { return RegView(registerWindow_.get()); }
ByteView SepromBench::rom() { return ByteView(romWindow_.get()); }

std::uint8_t SepromBench::partStatus() {
    // Both registers are saved first, because the query overwrites them whole, including the bits
    // of kEntryCntl2 that tests expect to be kept.
    const std::uint32_t op = cntl1();
    const std::uint32_t instr = cntl2();
    controller_->writeRegister(sim::kSepromCntl1, kReadAnswerWord);
    // The instruction sits in bits 16 to 23, so 0x05 is written as 0x00050000; the window read
    // that follows fetches the answer.
    controller_->writeRegister(sim::kSepromCntl2, kReadStatusSelected);
    const std::uint8_t status = controller_->readWindow(0);
    // The saved value goes back without its busy flags, so flags that were set when the query
    // began are not written back.
    controller_->writeRegister(sim::kSepromCntl1, op & ~sim::kSepromBusyFlags);
    controller_->writeRegister(sim::kSepromCntl2, instr);
    return status;
}

}  // namespace vorlex::testing
