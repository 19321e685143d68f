// usage: vorlex_access_census [--flash-jobs] [CASE_DIR...]
//
// Runs each end-to-end case in-process (and, with --flash-jobs, every job of the flash-path
// benchmarks) and prints one line a run: the exit status, the number of bus accesses the
// program made and their digest, the machine's access count and virtual duration, and
// hashes of the trace and of the output. Diff the census of two builds to show that a
// change left every access as it was.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "flash_jobs.h"
#include "inprocess_case.h"

namespace {

// The trace without its program-done lines: a measurement the simulator adds, not an
// event of the run, so a census with and without them compares.
std::string traceEvents(const std::string& trace) {
    std::string kept;
    std::size_t start = 0;
    while (start < trace.size()) {
        std::size_t end = trace.find('\n', start);
        end = end == std::string::npos ? trace.size() : end + 1;
        const std::string_view line(trace.data() + start, end - start);
        if (line.find(" program-done ") == std::string_view::npos) kept.append(line);
        start = end;
    }
    return kept;
}

void print(const std::string& name, const vorlex::test::CaseMeasure& m) {
    std::printf("%s status=%d program_accesses=%" PRIu64 " digest=0x%016" PRIx64 " machine_accesses=%" PRIu64
                " virtual_ns=%" PRIu64 " trace=0x%016" PRIx64 " output=0x%016" PRIx64 "\n",
                name.c_str(), m.status, m.programAccesses, m.digest, m.machineAccesses, m.virtualNanoseconds,
                vorlex::test::textHash(traceEvents(m.trace)), vorlex::test::textHash(m.output));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: vorlex_access_census [--flash-jobs] [CASE_DIR...]\n", stderr);
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            if (std::strcmp(argv[i], "--flash-jobs") == 0) {
                for (const vorlex::bench::FlashJob& job : vorlex::bench::flashJobs()) {
                    const vorlex::test::ScratchDir dir;
                    job.prepare(dir);
                    print("flash-job:" + job.name,
                          vorlex::test::measureProgram(job.machineJson, job.args, job.keys, dir.path()));
                }
                continue;
            }
            const vorlex::test::PreparedCase prepared{std::filesystem::path(argv[i])};
            print(prepared.name(), prepared.run());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
