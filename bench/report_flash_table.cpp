// usage: vorlex_flash_report [RUNS]
//        vorlex_flash_report --write-jobs DIR
//
// Prints the table of docs/performance.md: for every flash job, the host CPU time of the
// whole run through the simulator (mean and shortest of RUNS runs, default 5), its virtual
// duration and bus accesses as the trace counts them, the datasheet time of the same job
// beside them, and what programming adds per byte (the full run less the same run on a part
// that already holds the image), by kind of access.
//
// With --write-jobs, writes every job into a directory of its own under DIR instead, for
// timing whole vorlex-sim processes: its files, "machine.json", "args" (the program's
// arguments, one a line) and "keys" (what the job types).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "flash_figures.h"

namespace {

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void writeJobs(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    fs::create_directories(root);
    const fs::path base = fs::absolute(root);
    for (const vorlex::bench::FlashJob& job : vorlex::bench::flashJobs()) {
        const fs::path dir = base / job.name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        {
            const vorlex::test::ScratchDir scratch;
            job.prepare(scratch);
            fs::copy(scratch.path(), dir, fs::copy_options::recursive);
        }
        writeText(dir / "machine.json", job.machineJson);
        std::string args;
        for (const std::string& a : job.args) args += a + "\n";
        writeText(dir / "args", args);
        writeText(dir / "keys", job.keys);
        std::printf("%s\n", dir.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int kDefaultRuns = 5;
    if (argc == 3 && std::string(argv[1]) == "--write-jobs") {
        try {
            writeJobs(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : kDefaultRuns;
    using vorlex::test::CaseMeasure;
    std::printf("| Job | host CPU ms (mean, min of %d) | virtual ms | datasheet ms | virtual/datasheet | "
                "accesses | accesses/byte | bytes programmed | erases | programming per programmed byte: window reads | "
                "window writes | 0x61 polls | other ports | clock reads |\n",
                runs);
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    try {
        for (const vorlex::bench::FlashJob& job : vorlex::bench::flashJobs()) {
            const vorlex::bench::JobFigures f = vorlex::bench::measureJob(job, runs);
            const double datasheet = f.datasheetMs(job);
            char ratio[32] = "-";
            char sheet[32] = "-";
            if (datasheet > 0) {
                std::snprintf(ratio, sizeof ratio, "%.2f", f.virtualMs() / datasheet);
                std::snprintf(sheet, sizeof sheet, "%.0f", datasheet);
            }
            const double otherPorts =
                f.programmingPerByte(&CaseMeasure::portReads) - f.programmingPerByte(&CaseMeasure::refreshPolls) +
                f.programmingPerByte(&CaseMeasure::portWrites);
            if (!job.prepareBaseline) {
                std::printf("| %s | %.1f, %.1f | %.0f | - | - | %llu | %.2f | - | - | - | - | - | - | - |\n", job.name.c_str(),
                            f.hostCpuMsMean, f.hostCpuMsMin, f.virtualMs(),
                            static_cast<unsigned long long>(f.full.machineAccesses), f.accessesPerByte(job));
                continue;
            }
            std::printf("| %s | %.1f, %.1f | %.0f | %s | %s | %llu | %.2f | %llu | %u | %.2f | %.2f | %.2f | %.2f | %.2f |\n",
                        job.name.c_str(), f.hostCpuMsMean, f.hostCpuMsMin, f.virtualMs(), sheet, ratio,
                        static_cast<unsigned long long>(f.full.machineAccesses), f.accessesPerByte(job),
                        static_cast<unsigned long long>(f.full.partBytesProgrammed), f.full.partErases,
                        f.programmingPerByte(&CaseMeasure::windowReads),
                        f.programmingPerByte(&CaseMeasure::windowWrites),
                        f.programmingPerByte(&CaseMeasure::refreshPolls), otherPorts,
                        f.programmingPerByte(&CaseMeasure::clockReads));
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
