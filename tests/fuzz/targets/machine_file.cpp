// The machine-file loader on arbitrary text: it either refuses the file with a message that
// names the file, or gives a machine within the file format's limits (every position on the
// bus taken once, every named part in the catalogue with contents of its size, a strap code
// for every ATI serial part) that the simulator builds and the program starts on (banner,
// display controller scan, vendor dispatch) without a fault.
#include <set>
#include <utility>

#include "app/run.h"
#include "fuzz_target.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/part_catalogue.h"
#include "sim/sim_platform.h"
#include "sim/terminal.h"

namespace {

using namespace vorlex;

constexpr const char* kFileName = "fuzz.json";
constexpr unsigned kMaxSlot = 31;
constexpr int kMaxStrap = 15;
constexpr unsigned kMaxPrivateId = 15;
constexpr std::uint32_t kLastTickOfDay = 0x1800AF;

void checkMachine(const sim::MachineConfig& m) {
    fuzz::require(m.ticks <= kLastTickOfDay, "the start tick count is within a day");
    std::set<std::pair<int, int>> positions;
    auto claim = [&](int bus, int slot) {
        fuzz::require(slot >= 0 && static_cast<unsigned>(slot) <= kMaxSlot, "a slot is within 0..31");
        fuzz::require(positions.insert({bus, slot}).second, "no two functions share a bus position");
    };
    for (const sim::CardConfig& c : m.cards) {
        claim(c.bus, c.slot);
        fuzz::require(!c.strap || (*c.strap >= 0 && *c.strap <= kMaxStrap), "a strap code is within 0..15");
        fuzz::require(c.privateId <= kMaxPrivateId, "a private id is within 0..15");
        fuzz::require(c.writeEnable.reg % 4 == 0, "the write-enable register is a double word");
        for (const auto& [offset, value] : c.registers) fuzz::require(offset % 4 == 0, "register offsets are double words");
        if (c.flash.empty()) {
            fuzz::require(c.romPath.empty() && c.romContents.empty(), "a card without a part has no ROM");
            continue;
        }
        const sim::PartSpec* part = sim::findPart(c.flash);
        fuzz::require(part != nullptr, "a card's part is in the catalogue");
        fuzz::require(c.romContents.size() == part->size, "a part's contents are as large as the part");
        if (c.vendor == sim::kVendorAti && part->family == sim::PartFamily::Serial)
            fuzz::require(c.strap.has_value() || part->atiStrap.has_value(), "an ATI serial part has a strap code");
    }
    for (const sim::DeviceConfig& d : m.devices) claim(d.bus, d.slot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = fuzz::scratchDirectory();
    sim::MachineConfig config;
    try {
        config = sim::parseMachine(std::string(fuzz::asText(data, size)), kFileName, dir);
    } catch (const sim::MachineFileError& e) {
        fuzz::require(std::string(e.what()).rfind(std::string(kFileName) + ": ", 0) == 0,
                      "a refusal names the machine file first");
        return 0;
    }
    checkMachine(config);
    sim::Machine machine(std::move(config));
    sim::StringTerminal terminal;
    sim::SimPlatform platform(machine, terminal);
    try {
        runProgram(platform, {"vorlex"});
    } catch (const sim::SimulationStop& stop) {
        if (stop.status == sim::kStatusProgramFault) fuzz::fail(stop.message);
    }
    machine.finishTrace();
    return 0;
}
