// Every flash path through the simulator: the host CPU time of the whole run (the benchmark's
// own time column), its virtual duration and bus accesses as the trace reports them, and
// beside them the datasheet time of the same job on that part. virtual/datasheet is what the
// algorithm costs beyond the part; accesses per byte is what the program costs on the bus.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "flash_figures.h"
#include "flash_jobs.h"
#include "inprocess_case.h"

namespace vorlex::bench {
namespace {

constexpr double kNsPerMs = 1e6;
constexpr double kUsPerMs = 1e3;

void runJob(benchmark::State& state, const FlashJob& job) {
    test::ScratchDir dir;
    job.prepare(dir);
    test::CaseMeasure m;
    for (auto _ : state) {
        m = test::measureProgram(job.machineJson, job.args, job.keys, dir.path(), test::Digest::Skip);
        if (m.status != job.expectedStatus) {
            state.SkipWithError(("exit status " + std::to_string(m.status) + ":\n" + m.output).c_str());
            return;
        }
    }
    // Once more with every access counted by kind, and on a part that already holds the
    // image (outside the timing: counting costs): the difference is what programming adds.
    const test::CaseMeasure full = runJobOnce(job, false, test::Digest::Fold);
    const test::CaseMeasure already = !job.prepareBaseline ? full : runJobOnce(job, true, test::Digest::Fold);
    const double bytes = job.bytes;
    const double programmed = full.partBytesProgrammed > 0 ? static_cast<double>(full.partBytesProgrammed) : 1;
    const auto perByte = [&](std::uint64_t test::CaseMeasure::*count) {
        return (static_cast<double>(full.*count) - static_cast<double>(already.*count)) / programmed;
    };
    state.counters["prog_window_reads_per_byte"] = perByte(&test::CaseMeasure::windowReads);
    state.counters["prog_window_writes_per_byte"] = perByte(&test::CaseMeasure::windowWrites);
    state.counters["prog_refresh_polls_per_byte"] = perByte(&test::CaseMeasure::refreshPolls);
    const double virtualMs = static_cast<double>(m.virtualNanoseconds) / kNsPerMs;
    state.counters["virtual_ms"] = virtualMs;
    state.counters["accesses"] = static_cast<double>(m.machineAccesses);
    state.counters["accesses_per_byte"] = static_cast<double>(m.machineAccesses) / bytes;
    if (job.datasheet) {
        const double datasheetMs = datasheetMicroseconds(*job.datasheet, full.partBytesProgrammed) / kUsPerMs;
        state.counters["datasheet_ms"] = datasheetMs;
        state.counters["virtual_per_datasheet"] = virtualMs / datasheetMs;
    }
}

// Registers one benchmark a job, named after it.
[[maybe_unused]] const bool kRegistered = [] {
    for (const FlashJob& job : flashJobs())
        benchmark::RegisterBenchmark(("BM_Flash/" + job.name).c_str(),
                                     [&job](benchmark::State& state) { runJob(state, job); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime();
    return true;
}();

}  // namespace
}  // namespace vorlex::bench
