/*
 * Runs the program on a simulated machine and gathers the results into one AtiRun. A simulation
 * stop is turned into a status and output like a normal end, so the trace and the card state are
 * collected either way. Contents and registers get one entry per card, in card order.
 */
#include "ati_run.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sim/ati_card.h"
#include "sim_harness.h"

namespace vorlex::test {

// The space after the number keeps card 1 from matching "card 10". Returns the first match, or an
// empty string if there is none.
std::string AtiRun::cardLine(int index) const {
    std::istringstream lines(trace);
    const std::string prefix = "card " + std::to_string(index) + " ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return {};
}

AtiRun runAti(const std::string& machineJson, const std::vector<std::string>& args, const std::string& keys) {
    SimHarness harness(machineJson, keys);
    AtiRun result;
    try {
        const ProgramResult program = harness.runProgram(args);
        result.status = program.status;
        result.output = program.output;
    } catch (const sim::SimulationStop& stop) {
        result.status = stop.status;
        // No ProgramResult came back, so the text printed before the stop is taken from the
        // harness.
        result.output = harness.output() + "[stopped: " + stop.message + "]";
    }
    sim::Machine& machine = harness.machine();
    machine.finishTrace();
    result.trace = machine.trace().text();
    for (std::size_t i = 0; i < machine.cardCount(); ++i) {
        sim::SimCard& card = machine.card(i);
        const auto* contents = card.partContents();
        result.contents.push_back(contents ? *contents : Bytes{});
        std::vector<std::uint32_t> regs;
        // Other cards get an empty list, which keeps the indexes aligned with the cards. Registers
        // are stored one per four bytes, so offset 0x10 is entry 4.
        if (auto* ati = dynamic_cast<sim::AtiCard*>(&card))
            for (std::uint32_t r = 0; r < sim::kAtiRegisterApertureSize; r += 4) regs.push_back(ati->registerValue(r));
        result.registers.push_back(std::move(regs));
    }
    return result;
}

std::string exampleConfig() {
    // This file sits in tests/support of the source tree.
    const auto source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream in(source / "examples" / "quendrix.cfg", std::ios::binary);
    if (!in) throw std::runtime_error("examples/quendrix.cfg is missing");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace vorlex::test
