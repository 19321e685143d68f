// Runs vorlex-sim as its own process in a directory, as a user would, and keeps what it
// printed, its exit status and its trace.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorlex::test {

struct SimProcessResult {
    int status = -1;  // 128 + signal when a signal ended it
    std::string out;
    std::string err;
    std::string trace;
};

// The machine of a run: dir's machine.json, or only what the simulator's options name (the
// built-in demo machine when they name none).
enum class SimMachine { MachineJson, FromOptions };

// vorlex-sim --machine machine.json --trace trace.txt SIM_OPTIONS... -- PROGRAM_ARGS... in dir
// (without "--machine machine.json" for SimMachine::FromOptions), with keys on standard input.
// A run that takes longer than timeoutSeconds is killed.
SimProcessResult runSimProcess(const std::filesystem::path& sim, const std::filesystem::path& dir,
                               const std::vector<std::string>& simOptions,
                               const std::vector<std::string>& programArgs, const std::string& keys,
                               int timeoutSeconds = 60, SimMachine machine = SimMachine::MachineJson);

}  // namespace vorlex::test
