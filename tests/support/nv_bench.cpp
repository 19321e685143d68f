/*
 * Builds a one-card machine description, starts the harness on it and points the run's register
 * views at the card's first memory range. The constructor does the mapping, so reg and setReg work
 * as soon as the object exists. They go through run_.nv.nv_base, the view that run() also hands
 * out, and chip_flag follows from a strap bit read through it.
 */
#include "nv_bench.h"

#include "nv/pelquin.h"

namespace vorlex::test {
namespace {

constexpr std::uint32_t kRegisterWindowSize = 0x2000000;

std::string machineText(const std::string& cardKeys) {
    std::string card = R"({ "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0)";
    if (!cardKeys.empty()) card += ", " + cardKeys;
    return R"({ "cards": [ )" + card + " } ] }";
}

}  // namespace

NvBench::NvBench(const std::string& cardKeys, const std::string& keys)
    : harness_(machineText(cardKeys), keys), run_(harness_.platform()) {
    mapLikeFrontEnd();
}

sim::NvCard& NvBench::card() { return dynamic_cast<sim::NvCard&>(harness_.machine().card(0)); }

const std::vector<std::uint8_t>& NvBench::contents() { return *card().partContents(); }

void NvBench::mapLikeFrontEnd() {
    harness_.platform().setDirectAddressing(true);
    sim::NvCard& c = card();
    // The bit is or-ed in to keep the other command bits; without memory space enabled a PCI card
    // does not answer at its BARs.
    c.configWrite(sim::cfg::kCommand, 2, c.command() | sim::cfg::kCommandMemorySpace);
    Window* window = harness_.platform().mapPhysical(c.barBase(0), kRegisterWindowSize);
    run_.nv.nv_base = RegView(window);
    run_.nv.nv_base_char = ByteView(window);
    setReg(sim::nvreg::kBusControl, reg(sim::nvreg::kBusControl) | sim::nvreg::kPromAccess);
    run_.nv.chip_flag = (reg(kRegBootStraps) & kStrapSerialEeprom) ? 1 : 0;
}

// The view is indexed in 32-bit words and offset counts bytes: 0x200 reads word 0x80.
std::uint32_t NvBench::reg(std::uint32_t offset) { return run_.nv.nv_base[offset / 4]; }

void NvBench::setReg(std::uint32_t offset, std::uint32_t value) { run_.nv.nv_base[offset / 4] = value; }

void NvBench::usePart(std::unique_ptr<sim::FlashPart> part) {
    card().replacePart(std::move(part));
    run_.nv.chip_flag = (reg(kRegBootStraps) & kStrapSerialEeprom) ? 1 : 0;
}

}  // namespace vorlex::test
