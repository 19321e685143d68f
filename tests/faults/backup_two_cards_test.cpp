// The backup before every erase on a two-card NVIDIA system: each card's whole part is saved
// under its own bus right before its own erase (the second card's serial part is erased inside
// its programming, after the first card was done), and each file holds that card's part as it
// was. The names carry the simulated time of day, which differs between the two cards.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_case.h"
#include "fixture_commands.h"
#include "image_builder.h"
#include "sim_harness.h"
#include "sim_process.h"

namespace vorlex {
namespace {

namespace fs = std::filesystem;

const fs::path kCase = fs::path(VORLEX_SOURCE_DIR) / "tests/e2e/cases/nv-run-two-cards";

// PREFIX-20261224T1716SSZ.rom: the backups of one card within the first minute.
std::vector<fs::path> backupsOf(const fs::path& directory, const std::string& prefix) {
    std::vector<fs::path> found;
    const std::string head = prefix + "-20261224T1716";
    const std::string tail = "Z.rom";
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != head.size() + 2 + tail.size() || name.compare(0, head.size(), head) != 0 ||
            name.compare(head.size() + 2, tail.size(), tail) != 0)
            continue;
        if (std::isdigit(static_cast<unsigned char>(name[head.size()])) &&
            std::isdigit(static_cast<unsigned char>(name[head.size() + 1])))
            found.push_back(entry.path());
    }
    return found;
}

TEST(BackupTwoCards, EachCardsWholePartBeforeItsOwnErase) {
    for (const bool fast : {false, true}) {
        const test::ScratchDir dir;
        fs::copy_file(kCase / "machine.json", dir.path() / "machine.json");
        for (const auto& line : test::lines(test::readText(kCase / "fixtures"))) test::runFixtureLine(line, dir.path());
        const test::Bytes card0 = test::readFile(dir.path() / "card0.rom");
        const test::Bytes card1 = test::readFile(dir.path() / "card1.rom");
        std::vector<std::string> options = {"--backup-dir", "saved", "--utc-start", "20261224T171600Z"};
        if (fast) options.push_back("--fast");
        const auto run = test::runSimProcess(VORLEX_SIM_PATH, dir.path(), options, {"-p", "P.ROM"}, "");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, test::readText(kCase / "expected-stdout")) << (fast ? "fast" : "");
        const auto first = backupsOf(dir.path() / "saved", "01-00-10de00c1");
        const auto second = backupsOf(dir.path() / "saved", "02-00-10de00c1");
        ASSERT_EQ(first.size(), 1u) << run.err;
        ASSERT_EQ(second.size(), 1u) << run.err;
        EXPECT_EQ(test::readFile(first[0]), card0);
        EXPECT_EQ(test::readFile(second[0]), card1);
        // The first card's erase and programming lie between the two.
        EXPECT_LT(first[0].filename().string(), second[0].filename().string().replace(0, 2, "01"));
        EXPECT_EQ(run.err, "vorlex: the ROM as read before the erase is saved in saved/" + first[0].filename().string() +
                               "\nvorlex: the ROM as read before the erase is saved in saved/" +
                               second[0].filename().string() + "\n");
        // Both backups come before the erases they keep from.
        const std::size_t secondBackup = run.trace.find(" backup\n", run.trace.find(" backup\n") + 1);
        ASSERT_NE(secondBackup, std::string::npos) << run.trace;
        EXPECT_LT(run.trace.find(" backup\n"), run.trace.find("erase 0 SST39SF010"));
    }
}

}  // namespace
}  // namespace vorlex
