// The jobs the flash-path benchmarks run through the simulator: a machine, the files in its
// directory, the program's arguments, and what the same job costs on the part itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <optional>

#include "datasheet_times.h"
#include "sim_harness.h"

namespace vorlex::bench {

struct FlashJob {
    std::string name;
    std::string machineJson;
    std::vector<std::string> args;
    std::string keys;
    // Writes the job's files (configuration, ROM, image) into the scratch directory.
    std::function<void(const test::ScratchDir&)> prepare;
    std::uint32_t bytes = 0;             // bytes of the image the job writes (or reads)
    std::optional<PartTimes> datasheet;  // the part's typical figures (jobs that program)
    int expectedStatus = 0;
    // The baseline run that shows what programming itself costs: the files of the same
    // job with less (or nothing) to program. None: a job that programs nothing.
    std::function<void(const test::ScratchDir&)> prepareBaseline;
    const char* baselineKind = "";  // what the baseline is, for the table
};

// Every job, in the order of the table in docs/performance.md.
const std::vector<FlashJob>& flashJobs();

}  // namespace vorlex::bench
