// A serial part of the catalogue behind the serial-EEPROM controller, with the program's
// register and ROM window views onto it and a run on a simulated machine: what the serial
// flash routines need, without a whole card.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "platform/window_view.h"
#include "sim/ati_seprom.h"
#include "sim/flash_part.h"
#include "sim/machine.h"
#include "sim/sim_platform.h"
#include "sim/terminal.h"
#include "spi_tap.h"

namespace vorlex::testing {

struct BenchPart {
    BenchPart(std::string partName, std::vector<std::uint8_t> partContents = {}, bool partLocked = false,
              std::vector<std::string> partFaults = {})
        : name(std::move(partName)), contents(std::move(partContents)), locked(partLocked),
          faults(std::move(partFaults)) {}
    std::string name;
    std::vector<std::uint8_t> contents;  // empty: erased
    bool locked = false;
    std::vector<std::string> faults;
};

class SepromBench {
public:
    // The value seprom_cntl2 holds when each routine starts: a low half and top byte the
    // routines must keep, no instruction selected.
    static constexpr std::uint32_t kEntryCntl2 = 0x5A00A5C3;

    explicit SepromBench(const BenchPart& part);
    // A part of the test's own (it must outlive the bench).
    explicit SepromBench(sim::SerialFlash& part);
    ~SepromBench();

    Run& run() { return *run_; }
    RegView reg();
    ByteView rom();
    SpiTap& tap() { return *tap_; }
    sim::Machine& machine() { return machine_; }
    void setFastMode(bool on) { platform_.setFastMode(on); }
    const std::vector<std::uint8_t>& contents() const { return tap_->contents(); }
    std::uint32_t size() const { return tap_->spec().size; }
    std::uint32_t cntl1() { return controller_->readRegister(sim::kSepromCntl1); }
    std::uint32_t cntl2() { return controller_->readRegister(sim::kSepromCntl2); }
    // The part's own status register, read through the controller with instruction 0x05.
    std::uint8_t partStatus();

private:
    class BenchWindow;
    void attach(sim::SerialFlash& part);

    sim::Machine machine_;
    sim::StringTerminal terminal_;
    sim::SimPlatform platform_;
    std::unique_ptr<sim::FlashPart> part_;
    std::unique_ptr<SpiTap> tap_;
    std::unique_ptr<sim::AtiSepromController> controller_;
    std::unique_ptr<BenchWindow> registerWindow_;
    std::unique_ptr<BenchWindow> romWindow_;
    std::unique_ptr<Run> run_;
};

}  // namespace vorlex::testing
