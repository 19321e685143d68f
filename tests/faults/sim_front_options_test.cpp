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
                              "--progress", "--no-progress", "--utc-start TIME", "--read FILE", "--verify FILE",
                              "--card BUS:SLOT", "-p FILE", "-u FILE", "-pm N FILE", "-s FILE",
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

// --read, --verify and --card given in a way that names no one thing to do: status 2 and the
// line that says what is wrong, before any machine is read.
TEST(SimFrontOptions, TheWayBackMisusedIsAUsageError) {
    const struct {
        std::vector<std::string> options;
        const char* line;
    } cases[] = {
        {{"--read"}, "vorlex-sim: --read needs a file name\n"},
        {{"--verify"}, "vorlex-sim: --verify needs a file name\n"},
        {{"--read", "a.rom", "--card"}, "vorlex-sim: --card needs the card's address, BUS:SLOT\n"},
        {{"--read", "a.rom", "--verify", "b.rom"}, "vorlex-sim: --read and --verify are two commands: give one of them\n"},
        {{"--card", "01:00"}, "vorlex-sim: --card goes with --read, --verify or --restore\n"},
        {{"--card", "01:00", "--", "-s", "a.rom"}, "vorlex-sim: --card goes with --read, --verify or --restore\n"},
        {{"--verify", "a.rom", "--snapshot", "twin"}, "vorlex-sim: --verify and --snapshot are two commands: give one of them\n"},
        {{"--read", "a.rom", "--", "-v"}, "vorlex-sim: --read runs in place of the program and takes no program arguments\n"},
        {{"--restore"}, "vorlex-sim: --restore needs a file name\n"},
        {{"--verify", "a.rom", "--restore", "b.rom"}, "vorlex-sim: --verify and --restore are two commands: give one of them\n"},
        {{"--other-card", "--read", "a.rom"}, "vorlex-sim: --other-card goes with --restore\n"},
        {{"--restore", "a.rom", "--snapshot", "twin"}, "vorlex-sim: --restore and --snapshot are two commands: give one of them\n"},
        {{"--restore", "a.rom", "--", "-p", "b.rom"},
         "vorlex-sim: --restore runs in place of the program and takes no program arguments\n"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.options);
        EXPECT_EQ(result.status, 2) << c.line;
        EXPECT_EQ(result.out, "") << c.line;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), c.line);
        EXPECT_NE(result.err.find("\nusage: vorlex-sim ["), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace vorlex
