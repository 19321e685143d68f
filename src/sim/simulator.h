// vorlex-sim: the program against a simulated PC described by a machine file.
#pragma once

#include <string>
#include <vector>

namespace vorlex::sim {

// The built-in demo machine, used without --machine.
const char* demoMachineText();

// Runs vorlex-sim with its command line (args[0] is its own name); returns the exit status.
int runSimulator(const std::vector<std::string>& args);

}  // namespace vorlex::sim
