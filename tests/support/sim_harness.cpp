/*
 * Gives a test a temporary current directory and runs the program inside the test process, turning
 * its ending into a status and the terminal's text. A ScratchDir has to exist before the
 * SimHarness is built, because the machine text is parsed against whatever directory is current at
 * that moment. Both ways of running put "vorlex" in front of the arguments and read the same
 * terminal.
 */
#include "sim_harness.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/run.h"
#include "sim/machine_file.h"

namespace vorlex::test {

ScratchDir::ScratchDir() : previous_(std::filesystem::current_path()) {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/vorlex-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
    // The error_code overloads keep the destructor from throwing, and the process leaves the
    // directory before it is deleted.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& text) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out << text;
}

void ScratchDir::write(const std::string& name, const Bytes& data) const { writeFile(path_ / name, data); }

std::string ScratchDir::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

SimHarness::SimHarness(const std::string& machineJson, const std::string& keys)
    : machine_(sim::parseMachine(machineJson, "test machine", std::filesystem::current_path().string())),
      terminal_(keys),
      platform_(machine_, terminal_) {}

ProgramResult SimHarness::run(const std::vector<std::string>& args, const Commands& commands) {
    Run run(platform_);
    std::vector<std::string> full{"vorlex"};
    full.insert(full.end(), args.begin(), args.end());
    ProgramResult result;
    try {
        result.status = vorlexMain(run, full, commands);
    } catch (const ProgramExit& exit) {
        result.status = exit.status;
    }
    // Hooks run after a plain return and after a ProgramExit, and before the output is read, so
    // text they print is part of the result.
    for (auto hook : run.exitHooks) hook(run);
    result.output = terminal_.output();
    return result;
}

ProgramResult SimHarness::runProgram(const std::vector<std::string>& args) {
    std::vector<std::string> full{"vorlex"};
    full.insert(full.end(), args.begin(), args.end());
    ProgramResult result;
    result.status = vorlex::runProgram(platform_, full);
    result.output = terminal_.output();
    return result;
}

}  // namespace vorlex::test
