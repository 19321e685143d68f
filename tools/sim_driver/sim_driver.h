// vorlex-sim's driver: reads its own command line, builds the simulated PC from a machine
// file (or the built-in demo machine), runs the program on it and writes back what the run
// left. It sits beside the executable, so the simulator itself links no program code.
#pragma once

#include <string>
#include <vector>

namespace vorlex::sim {

// Runs vorlex-sim with its command line (args[0] is its own name); returns the exit status.
int runSimulator(const std::vector<std::string>& args);

}  // namespace vorlex::sim
