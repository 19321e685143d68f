// The figures of one flash job: the full run, the same run with the part already holding
// the image (nothing to program), every access counted by kind in both, and the host CPU
// time of the full run.
#pragma once

#include <cstdint>

#include "flash_jobs.h"
#include "inprocess_case.h"

namespace vorlex::bench {

struct JobFigures {
    test::CaseMeasure full;
    test::CaseMeasure already;  // the baseline run (jobs that program)
    double hostCpuMsMean = 0;
    double hostCpuMsMin = 0;
    int hostRuns = 0;

    double virtualMs() const;
    double datasheetMs(const FlashJob& job) const;
    // Bus accesses of the whole run per byte of the image, and what programming adds per
    // byte the part programmed (the full run less the baseline, per byte programmed more).
    double accessesPerByte(const FlashJob& job) const;
    double programmingPerByte(std::uint64_t test::CaseMeasure::*count) const;
};

// Runs the job: hostRuns timed runs without counting, then one counted run of each kind.
JobFigures measureJob(const FlashJob& job, int hostRuns);

// One run of the job in a fresh scratch directory (already: its baseline).
test::CaseMeasure runJobOnce(const FlashJob& job, bool already, test::Digest digest);

}  // namespace vorlex::bench
