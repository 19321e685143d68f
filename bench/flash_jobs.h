// The jobs the flash-path benchmarks run through the simulator: a machine, the files in its
// directory, the program's arguments, and what the same job costs on the part itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim_harness.h"

namespace vorlex::bench {

struct FlashJob {
    std::string name;
    std::string machineJson;
    std::vector<std::string> args;
    std::string keys;
    // Writes the job's files (configuration, ROM, image) into the scratch directory.
    std::function<void(const test::ScratchDir&)> prepare;
    std::uint32_t bytes = 0;            // bytes the job programs (or reads)
    double datasheetMicroseconds = 0;   // erase plus programming at the part's typical figures
    int expectedStatus = 0;
};

// Every job, in the order of the table in docs/performance.md.
const std::vector<FlashJob>& flashJobs();

}  // namespace vorlex::bench
