// vorlex-sim's own --help and --version: answered at once with status 0, before any machine
// is read; the help lists the simulator's options and every command of both paths.
#include <gtest/gtest.h>

#include <string>

#include "app/build_commit.h"
#include "sim_harness.h"
#include "sim_process.h"

namespace vorlex {
namespace {

test::SimProcessResult run(const std::vector<std::string>& simOptions) {
    const test::ScratchDir dir;
    // The options come before --machine: no machine file is there to read.
    return test::runSimProcess(VORLEX_SIM_PATH, dir.path(), simOptions, {}, "");
}

TEST(SimFrontOptions, VersionNamesTheBuildsCommit) {
    const auto result = run({"--version"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string("vorlex-sim 1.5 (commit ") + VORLEX_BUILD_COMMIT + ")\n");
}

TEST(SimFrontOptions, HelpListsTheOptionsAndEveryCommand) {
    const auto result = run({"--help"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("usage: vorlex-sim [", 0), 0u) << result.out;
    for (const char* entry : {"--machine FILE", "--rom-outside-machine-dir", "--list", "--backup-dir DIR", "--no-backup",
                              "--progress", "--no-progress", "--utc-start TIME", "-p FILE", "-u FILE", "-pm N FILE", "-s FILE",
                              "-v ", "-c ", "-i ", "-f ", "-d ", "-ps ", "-nw ", "-nl ", "-? "})
        EXPECT_NE(result.out.find(std::string("\n  ") + entry), std::string::npos) << entry << " missing from\n" << result.out;
}

TEST(SimFrontOptions, OptionsWithoutTheirArgumentAreUsageErrors) {
    for (const char* option : {"--backup-dir", "--utc-start"}) {
        const auto result = run({option});
        EXPECT_EQ(result.status, 2) << option;
        EXPECT_NE(result.err.find(std::string("vorlex-sim: ") + option + " needs"), std::string::npos) << result.err;
    }
    const auto badTime = run({"--utc-start", "2026-12-24 17:16"});
    EXPECT_EQ(badTime.status, 2);
}

}  // namespace
}  // namespace vorlex
