/*
 * Runs a flash job in-process and turns its counts into per-job figures. The CPU-timed runs come
 * first and skip the digest; the counted runs follow, each in a fresh directory, so the cost of
 * counting stays out of the times. The derived figures read only the counted runs.
 */
#include "flash_figures.h"

#include <time.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace vorlex::bench {
namespace {

constexpr double kNsPerMs = 1e6;
constexpr double kUsPerMs = 1e3;

double processCpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    constexpr double kNsPerS = 1e9;
    return static_cast<double>(t.tv_sec) * kNsPerS + static_cast<double>(t.tv_nsec);
}

}  // namespace

// With already set, the job must have a prepareBaseline, since calling an empty std::function
// throws; measureJob checks this first.
test::CaseMeasure runJobOnce(const FlashJob& job, bool already, test::Digest digest) {
    const test::ScratchDir dir;
    (already ? job.prepareBaseline : job.prepare)(dir);
    test::CaseMeasure m = test::measureProgram(job.machineJson, job.args, job.keys, dir.path(), digest);
    // A baseline run may end with its own status ("already programmed"); only the full run
    // must succeed.
    if (!already && m.status != job.expectedStatus)
        throw std::runtime_error(job.name + (already ? " (already programmed)" : "") + ": exit status " +
                                 std::to_string(m.status) + "\n" + m.output);
    return m;
}

JobFigures measureJob(const FlashJob& job, int hostRuns) {
    JobFigures f;
    const test::ScratchDir dir;
    // The timed runs share one directory, prepared once outside the clock.
    job.prepare(dir);
    double total = 0;
    f.hostCpuMsMin = std::numeric_limits<double>::max();
    for (int i = 0; i < hostRuns; ++i) {
        const double start = processCpuNs();
        const test::CaseMeasure m =
            test::measureProgram(job.machineJson, job.args, job.keys, dir.path(), test::Digest::Skip);
        const double ms = (processCpuNs() - start) / kNsPerMs;
        if (m.status != job.expectedStatus) throw std::runtime_error(job.name + ": exit status " + std::to_string(m.status));
        total += ms;
        f.hostCpuMsMin = std::min(f.hostCpuMsMin, ms);
    }
    f.hostRuns = hostRuns;
    f.hostCpuMsMean = hostRuns > 0 ? total / hostRuns : 0;
    f.full = runJobOnce(job, false, test::Digest::Fold);
    if (job.prepareBaseline) f.already = runJobOnce(job, true, test::Digest::Fold);
    return f;
}

double JobFigures::virtualMs() const { return static_cast<double>(full.virtualNanoseconds) / kNsPerMs; }

// Gives 0 for a job without datasheet figures. For M25P05 and 65536 bytes, 512 pages of 3 ms plus
// a 2 s erase make 3536 ms.
double JobFigures::datasheetMs(const FlashJob& job) const {
    return job.datasheet ? datasheetMicroseconds(*job.datasheet, full.partBytesProgrammed) / kUsPerMs : 0;
}

double JobFigures::accessesPerByte(const FlashJob& job) const {
    return static_cast<double>(full.machineAccesses) / job.bytes;
}

double JobFigures::programmingPerByte(std::uint64_t test::CaseMeasure::*count) const {
    // Wraps if the baseline programmed more, but the check below returns before it is used and
    // also keeps out a zero divisor.
    const std::uint64_t more = full.partBytesProgrammed - already.partBytesProgrammed;
    if (full.partBytesProgrammed <= already.partBytesProgrammed) return 0;
    // Subtracting as doubles lets a count that is lower in the full run come out negative instead
    // of wrapping.
    return (static_cast<double>(full.*count) - static_cast<double>(already.*count)) / static_cast<double>(more);
}

}  // namespace vorlex::bench
