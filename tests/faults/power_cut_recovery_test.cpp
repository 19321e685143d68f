// After a power cut during a -p, the same twin shows what its part held at the cut: --read
// gives the partly erased part, --verify finds it neither the old BIOS nor the new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture_commands.h"
#include "image_builder.h"
#include "sim_harness.h"
#include "sim_process.h"

namespace vorlex {
namespace {

namespace fs = std::filesystem;

constexpr int kPowerCut = 121;
constexpr int kReadDone = 0;
constexpr int kVerifyIdentical = 0;
constexpr int kVerifyDifferent = 1;

const fs::path kCase = fs::path(VORLEX_SOURCE_DIR) / "tests/e2e/cases/ati-power-cut-during-erase";
const fs::path kExampleConfig = fs::path(VORLEX_SOURCE_DIR) / "tests/e2e/configs/example.cfg";

// The demo-like ATI card (SST39SF010, 70 ms chip erase) of the e2e case, its BIOS and the
// update; the power goes a quarter of the way through the erase.
constexpr const char* kCutAt = "427210";
constexpr std::size_t kErasedCells = 0x7FFF;

TEST(PowerCutRecovery, TheTwinShowsThePartAsTheCutLeftIt) {
    const test::ScratchDir dir;
    fs::copy_file(kCase / "machine.json", dir.path() / "machine.json");
    fs::copy_file(kExampleConfig, dir.path() / "quendrix.cfg");
    for (const char* line : {
             "rom card.rom size=0x20000 vendor=0x1002 device=0x5157 length=0x7E",
             "patch card.rom 0x48 0x00 0x02", "patch card.rom 0x212 0x40 0x02",
             "text card.rom 0x240 113-A1234-100", "checksum card.rom 0xFC00 0xFBFF",
             "rom new.rom size=0xFC00 vendor=0x1002 device=0x5157 length=0x7E",
             "patch new.rom 0x48 0x00 0x02", "patch new.rom 0x212 0x40 0x02",
             "text new.rom 0x240 113-A1234-101", "patch new.rom 0x300 0x22",
             "checksum new.rom 0xFC00 0xFBFF", "copy card.rom old.rom"})
        test::runFixtureLine(line, dir.path());
    const test::Bytes old = test::readFile(dir.path() / "old.rom");

    const test::SimProcessResult cut =
        test::runSimProcess(VORLEX_SIM_PATH, dir.path(), {"--power-cut-at", kCutAt}, {"-p", "new.rom"}, "");
    ASSERT_EQ(cut.status, kPowerCut) << cut.err;

    const test::SimProcessResult read = test::runSimProcess(VORLEX_SIM_PATH, dir.path(), {"--read", "held.rom"}, {}, "");
    ASSERT_EQ(read.status, kReadDone) << read.err;
    const test::Bytes held = test::readFile(dir.path() / "held.rom");
    ASSERT_EQ(held.size(), old.size());
    EXPECT_EQ(test::Bytes(held.begin(), held.begin() + kErasedCells), test::Bytes(kErasedCells, 0xFF));
    EXPECT_EQ(test::Bytes(held.begin() + kErasedCells, held.end()), test::Bytes(old.begin() + kErasedCells, old.end()));
    EXPECT_EQ(held, test::readFile(dir.path() / "card.rom"));

    const struct {
        const char* file;
        int status;
    } verifies[] = {{"held.rom", kVerifyIdentical}, {"old.rom", kVerifyDifferent}, {"new.rom", kVerifyDifferent}};
    for (const auto& v : verifies) {
        const test::SimProcessResult verify =
            test::runSimProcess(VORLEX_SIM_PATH, dir.path(), {"--verify", v.file}, {}, "");
        EXPECT_EQ(verify.status, v.status) << v.file << ": " << verify.err;
    }
}

}  // namespace
}  // namespace vorlex
