// A simulated machine with one NVIDIA card and a run whose register window is mapped as the
// front end maps it, for driving the EEPROM driver directly.
#pragma once

#include <memory>
#include <string>

#include "app/run.h"
#include "sim/nv_card.h"
#include "sim_harness.h"

namespace vorlex::test {

class NvBench {
public:
    // cardKeys: further keys of the card's machine-file entry, e.g. "\"flash\": \"M25P05\"".
    explicit NvBench(const std::string& cardKeys, const std::string& keys = "");

    Run& run() { return run_; }
    sim::Machine& machine() { return harness_.machine(); }
    sim::NvCard& card();
    const std::string& output() const { return harness_.output(); }
    // The part's contents as the card holds them.
    const std::vector<std::uint8_t>& contents();

    // A 32-bit register of the card, read or written as the program would (costs a bus access).
    std::uint32_t reg(std::uint32_t offset);
    void setReg(std::uint32_t offset, std::uint32_t value);

    // The front end's --fast.
    void setFastMode(bool on) { harness_.platform().setFastMode(on); }

    // Puts a scripted part on the card and sets chip_flag from the straps again.
    void usePart(std::unique_ptr<sim::FlashPart> part);

private:
    void mapLikeFrontEnd();

    SimHarness harness_;
    Run run_;
};

}  // namespace vorlex::test
