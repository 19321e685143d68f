// The machine-file loader on arbitrary text: it either refuses the file with a message that
// names the file, or gives a machine that the simulator builds and the program starts on
// (banner, display controller scan, vendor dispatch) without a fault.
#include "app/run.h"
#include "fuzz_target.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/sim_platform.h"
#include "sim/terminal.h"

namespace {

constexpr const char* kFileName = "fuzz.json";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlex;
    const std::string& dir = fuzz::scratchDirectory();
    sim::MachineConfig config;
    try {
        config = sim::parseMachine(std::string(fuzz::asText(data, size)), kFileName, dir);
    } catch (const sim::MachineFileError& e) {
        fuzz::require(std::string(e.what()).rfind(std::string(kFileName) + ": ", 0) == 0,
                      "a refusal names the machine file first");
        return 0;
    }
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
