// Every flash path through the simulator: the host CPU time of the whole run (the benchmark's
// own time column), its virtual duration and bus accesses as the trace reports them, and
// beside them the datasheet time of the same job on that part. virtual/datasheet is what the
// algorithm costs beyond the part; accesses per byte is what the program costs on the bus.
#include <benchmark/benchmark.h>

#include <stdexcept>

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
    // Once more with every access counted by kind (outside the timing: counting costs).
    const test::CaseMeasure kinds = test::measureProgram(job.machineJson, job.args, job.keys, dir.path());
    const double bytes = job.bytes;
    state.counters["window_reads_per_byte"] = static_cast<double>(kinds.windowReads) / bytes;
    state.counters["window_writes_per_byte"] = static_cast<double>(kinds.windowWrites) / bytes;
    state.counters["refresh_polls_per_byte"] = static_cast<double>(kinds.refreshPolls) / bytes;
    state.counters["other_port_per_byte"] =
        static_cast<double>(kinds.portReads - kinds.refreshPolls + kinds.portWrites) / bytes;
    const double virtualMs = static_cast<double>(m.virtualNanoseconds) / kNsPerMs;
    state.counters["virtual_ms"] = virtualMs;
    state.counters["accesses"] = static_cast<double>(m.machineAccesses);
    state.counters["accesses_per_byte"] = static_cast<double>(m.machineAccesses) / bytes;
    if (job.datasheetMicroseconds > 0) {
        state.counters["datasheet_ms"] = job.datasheetMicroseconds / kUsPerMs;
        state.counters["virtual_per_datasheet"] = virtualMs / (job.datasheetMicroseconds / kUsPerMs);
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
