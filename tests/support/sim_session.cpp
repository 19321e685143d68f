/*
 * Runs the program on a simulated machine built for that one run and copies out what a test may
 * ask for later. The machine, terminal and platform are gone when run returns, so the accessors
 * work on the stored trace, part contents and registers. Files in the scratch directory stay from
 * one run to the next until the session ends.
 */
#include "sim_session.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/run.h"
#include "sim/ati_card.h"
#include "sim/machine_file.h"
#include "sim/sim_platform.h"
#include "sim/terminal.h"

namespace vorlex::testing {

SimSession::SimSession() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlex-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
    dir_ = pattern;
    previousDir_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
}

SimSession::~SimSession() {
    std::error_code ignored;
    // The old directory is restored before the scratch one is removed, and errors are dropped so
    // that the destructor cannot throw.
    std::filesystem::current_path(previousDir_, ignored);
    std::filesystem::remove_all(dir_, ignored);
}

void SimSession::writeText(const std::string& name, const std::string& text) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << text;
}

int SimSession::run(const std::string& machineJson, const std::vector<std::string>& args, const std::string& keys) {
    sim::Machine machine(sim::parseMachine(machineJson, "machine.json", dir_));
    sim::StringTerminal terminal(keys);
    sim::SimPlatform platform(machine, terminal);
    std::vector<std::string> programArgs{"vorlex"};
    programArgs.insert(programArgs.end(), args.begin(), args.end());
    try {
        status_ = vorlex::runProgram(platform, programArgs);
    } catch (const sim::SimulationStop& stop) {
        // A stop by the simulator is not a test error: its status becomes the result, and its
        // message is appended to the output so that a test can look for it.
        status_ = stop.status;
        output_ = terminal.output() + "\n[stopped: " + stop.message + "]";
    }
    if (output_.empty()) output_ = terminal.output();
    // Finishing comes before the text is taken, so the copy holds whatever the finish adds.
    machine.finishTrace();
    trace_ = machine.trace().text();
    contents_.clear();
    registers_.clear();
    for (std::size_t i = 0; i < machine.cardCount(); ++i) {
        sim::SimCard& card = machine.card(i);
        const auto* contents = card.partContents();
        // A card without part contents still gets an empty entry, which keeps positions equal to
        // card indexes.
        contents_.push_back(contents ? *contents : std::vector<std::uint8_t>{});
        std::vector<std::uint32_t> regs;
        // Another kind of card gets an empty register list, so asking atiRegister for it throws
        // std::out_of_range.
        if (auto* ati = dynamic_cast<sim::AtiCard*>(&card))
            for (std::uint32_t r = 0; r < sim::kAtiRegisterApertureSize; r += 4) regs.push_back(ati->registerValue(r));
        registers_.push_back(std::move(regs));
    }
    return status_;
}

std::string SimSession::cardLine(int index) const {
    std::istringstream lines(trace_);
    // The space at the end keeps card 1 from matching a line of card 10. The first matching line
    // wins, and no match gives an empty string.
    const std::string prefix = "card " + std::to_string(index) + " ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return {};
}

std::uint32_t SimSession::atiRegister(int index, std::uint32_t offset) const {
    // One element is stored per four bytes: offset 0x1CC is element 115. An index or offset out of
    // range throws.
    return registers_.at(static_cast<std::size_t>(index)).at(offset / 4);
}

std::string exampleConfig() {
    // This file sits in tests/support of the source tree.
    const std::filesystem::path source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream in(source / "examples" / "quendrix.cfg", std::ios::binary);
    if (!in) throw std::runtime_error("examples/quendrix.cfg is missing");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace vorlex::testing
