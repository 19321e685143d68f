// The front end's backup before an erase keeps nothing when the part cannot be read whole:
// no file, not even its directory, and the reason for the line the program prints before it
// ends the run with the card as it was found.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "front_end/flash_front_end.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

constexpr std::time_t kChristmasEve = 1798132560;  // 2026-12-24 17:16:00 UTC

// A part whose read stops partway: the bytes it got are there, the read says it failed.
class FailingPart final : public PartReader {
public:
    bool readWholePart(std::vector<std::uint8_t>& bytes) override {
        ++reads;
        bytes.assign(0x10000, 0);
        return false;
    }
    int reads = 0;
};

TEST(FrontEndBackup, APartThatCannotBeReadWholeLeavesNoFileAndSaysWhy) {
    const test::ScratchDir dir;
    const auto directory = dir.path() / "backups";
    TerminalFrontEnd front(directory.string(), false);
    FailingPart part;
    const PartToBackUp backup{0x01, 0x00, 0x10DE, 0x0322, &part};
    std::string why;
    EXPECT_FALSE(front.keepBackup(backup, kChristmasEve, why));
    EXPECT_EQ(why, "the part could not be read whole");
    EXPECT_EQ(part.reads, 1);
    EXPECT_FALSE(std::filesystem::exists(directory)) << "nothing is made for a backup that cannot be kept";
}

}  // namespace
}  // namespace vorlex
