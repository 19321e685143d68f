// usage: vorlex_access_census CASE_DIR...
//
// Runs each end-to-end case in-process and prints one line a case: the exit status, the
// number of bus accesses the program made and their digest, the machine's access count and
// virtual duration, and hashes of the trace and of the output. Diff the census of two builds
// to show that a change left every access as it was.
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "inprocess_case.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: vorlex_access_census CASE_DIR...\n", stderr);
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            const vorlex::test::PreparedCase prepared{std::filesystem::path(argv[i])};
            const vorlex::test::CaseMeasure m = prepared.run();
            std::printf("%s status=%d program_accesses=%" PRIu64 " digest=0x%016" PRIx64
                        " machine_accesses=%" PRIu64 " virtual_ns=%" PRIu64 " trace=0x%016" PRIx64
                        " output=0x%016" PRIx64 "\n",
                        prepared.name().c_str(), m.status, m.programAccesses, m.digest, m.machineAccesses,
                        m.virtualNanoseconds, vorlex::test::textHash(m.trace), vorlex::test::textHash(m.output));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
