// A ROM file write-back that stops partway (the file system takes only part of the new
// file) never replaces the file with what it got: the run ends with status 2 naming the
// reason, the old file is kept whole and no temporary file is left beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ati_run.h"
#include "campaign_boards.h"
#include "fixture_commands.h"
#include "image_builder.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

namespace fs = std::filesystem;

constexpr int kWriteBackFailed = 2;
// Less than the part (64 KiB) and more than anything else the run writes (its output and
// trace), so only the write-back meets the limit.
constexpr rlim_t kFileSizeLimit = 0x8000;

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// vorlex-sim in dir, no file it writes growing past kFileSizeLimit (the signal for a write
// past it ignored, so the write fails as on a full disk); the exit status.
int runWithFileSizeLimit(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {VORLEX_SIM_PATH, "--machine", "machine.json", "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open((dir / ".run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open((dir / ".run.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        const rlimit limit{kFileSizeLimit, kFileSizeLimit};
        if (chdir(dir.c_str()) != 0 || out < 0 || err < 0 || in < 0 || signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
            setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(RomFileWriteBack, AWriteBackCutShortLeavesTheOldFileWhole) {
    test::ScratchDir dir;
    for (const auto& line : test::board(test::Board::AtiByte).fixtures) test::runFixtureLine(line, dir.path());
    dir.write("quendrix.cfg", test::exampleConfig());
    dir.write("machine.json", test::boardMachineJson(test::Board::AtiByte));
    const test::Bytes before = test::readFile(dir.path() / "card.rom");
    ASSERT_GT(before.size(), kFileSizeLimit);

    const int status = runWithFileSizeLimit(dir.path(), {"-p", "new.rom"});
    const std::string out = dir.read(".run.out");
    const std::string err = dir.read(".run.err");
    EXPECT_TRUE(endsWith(out, "65536 of 65536 bytes verified.\n")) << out;
    EXPECT_EQ(status, kWriteBackFailed) << err;
    EXPECT_TRUE(endsWith(err, "vorlex-sim: could not write the ROM of card 0 back to card.rom: File too large\n")) << err;
    EXPECT_TRUE(test::readFile(dir.path() / "card.rom") == before) << "the old file is kept whole";
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace vorlex
