// usage: vorlex_fast_times VORLEX_SIM
//
// For every flash job that programs, runs vorlex-sim as a user does, without and with
// --fast, and prints the virtual time from the trace's first "erase" line (the run's start
// where the job erases nothing) to its "program-done" line, in seconds, with the part's
// erases and bytes programmed, so the two modes can be set beside the part's own time.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "flash_jobs.h"
#include "sim_harness.h"

namespace {

struct Span {
    std::optional<double> eraseUs;
    std::optional<double> doneUs;
    double endUs = 0;
    int status = -1;
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The virtual times of the trace's first erase, its program-done line and its end.
Span spanOf(const std::string& trace) {
    Span s;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, kind;
        words >> first >> kind;
        if (first == "end") s.endUs = std::stod(kind);
        else if (kind == "erase" && !s.eraseUs) s.eraseUs = std::stod(first);
        else if (kind == "program-done") s.doneUs = std::stod(first);
    }
    return s;
}

Span runOnce(const std::string& sim, const vorlex::bench::FlashJob& job, bool fast) {
    const vorlex::test::ScratchDir dir;
    job.prepare(dir);
    dir.write("machine.json", job.machineJson);
    dir.write("keys", job.keys);
    std::string command = "cd " + quoted(dir.path().string()) + " && " + quoted(sim) + (fast ? " --fast" : "") +
                          " --no-save --trace trace.txt --machine machine.json --";
    for (const std::string& arg : job.args) {
        command += ' ';
        command += quoted(arg);
    }
    command += " < keys > out.txt 2> err.txt";
    const int raw = std::system(command.c_str());
    Span s = spanOf(dir.read("trace.txt"));
    s.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return s;
}

double seconds(const Span& s) {
    constexpr double kUsPerS = 1e6;
    return (s.doneUs.value_or(s.endUs) - s.eraseUs.value_or(0)) / kUsPerS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorlex_fast_times VORLEX_SIM\n");
        return 2;
    }
    const std::string sim = argv[1];
    std::printf("| Job | from | default s | fast s | fast status |\n|---|---|---|---|---|\n");
    for (const vorlex::bench::FlashJob& job : vorlex::bench::flashJobs()) {
        if (!job.datasheet) continue;
        const Span normal = runOnce(sim, job, false);
        const Span fast = runOnce(sim, job, true);
        std::printf("| %s | %s | %.3f | %.3f | %d |\n", job.name.c_str(), fast.eraseUs ? "erase" : "start",
                    seconds(normal), seconds(fast), fast.status);
        std::fflush(stdout);
    }
    return 0;
}
