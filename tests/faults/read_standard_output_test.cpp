// --read - through vorlex-sim as its own process: into a pipe, the whole part and nothing
// else, the line that says so on standard error; on a terminal, refused before the card is
// touched, nothing written there. And --verify with a file it cannot use: status 2 with the
// line saying why, the card not read at all; with a card it cannot read: status 3.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_case.h"
#include "fixture_commands.h"
#include "sim_harness.h"
#include "sim_process.h"

namespace vorlex {
namespace {

namespace fs = std::filesystem;

const fs::path kMachines = fs::path(VORLEX_SOURCE_DIR) / "tests/e2e/machines";
const fs::path kExampleConfig = fs::path(VORLEX_SOURCE_DIR) / "tests/e2e/configs/example.cfg";

// A card with a part of each kind, whose contents differ all over.
struct Board {
    const char* machine;
    const char* fixture;
    const char* line;  // on standard error after the bytes
};

const Board kBoards[] = {
    {"ati-4c57-pm25lv010", "rom card.rom size=0x20000 vendor=0x1002 device=0x4c57 length=0x7E fill=0x5A",
     "vorlex: read the whole PM25LV010 (131072 bytes) of the card at 0000:01:00.0 (1002:4c57) to standard output\n"},
    {"nv-0322-sst39sf010", "nvimage card.rom size=0x20000 device=0x322 seed=7",
     "vorlex: read the whole SST39SF010 (131072 bytes) of the card at 0000:01:00.0 (10de:0322) to standard output\n"},
};

void prepare(const test::ScratchDir& dir, const Board& board) {
    fs::copy_file(kMachines / (std::string(board.machine) + ".json"), dir.path() / "machine.json");
    fs::copy_file(kExampleConfig, dir.path() / "quendrix.cfg");
    test::runFixtureLine(board.fixture, dir.path());
}

struct Captured {
    int status = -1;
    std::string out;  // what came through the pipe or reached the terminal
    std::string err;
};

// Reads fd to its end.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // the end, or EIO once a terminal's other side has closed
    }
    return text;
}

int waitFor(pid_t pid) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

[[noreturn]] void runSim(const fs::path& dir, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {VORLEX_SIM_PATH, "--machine", "machine.json", "--trace", "trace.txt"};
    argv.insert(argv.end(), options.begin(), options.end());
    const int err = open((dir / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.c_str()) != 0 || err < 0) _exit(127);
    dup2(err, 2);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
}

// vorlex-sim with its standard output into a pipe.
Captured throughPipe(const fs::path& dir, const std::vector<std::string>& options) {
    Captured run;
    int ends[2];
    if (pipe(ends) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        dup2(ends[1], 1);
        close(ends[1]);
        runSim(dir, options);
    }
    close(ends[1]);
    run.out = drain(ends[0]);
    close(ends[0]);
    run.status = waitFor(pid);
    run.err = test::readText(dir / ".stderr");
    return run;
}

// vorlex-sim with its standard output on a pseudo-terminal.
Captured onTerminal(const fs::path& dir, const std::vector<std::string>& options) {
    Captured run;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) runSim(dir, options);
    run.out = drain(master);
    close(master);
    run.status = waitFor(pid);
    run.err = test::readText(dir / ".stderr");
    return run;
}

TEST(ReadToStandardOutput, APipeGetsTheWholePartAndNothingElse) {
    for (const Board& board : kBoards) {
        const test::ScratchDir dir;
        prepare(dir, board);
        const test::Bytes part = test::readFile(dir.path() / "card.rom");
        const Captured run = throughPipe(dir.path(), {"--read", "-"});
        EXPECT_EQ(run.status, 0) << board.machine << ": " << run.err;
        EXPECT_TRUE(run.out == std::string(part.begin(), part.end())) << board.machine << ": " << run.out.size() << " bytes";
        EXPECT_EQ(run.err, board.line) << board.machine;
        EXPECT_EQ(test::readFile(dir.path() / "card.rom"), part) << board.machine;
    }
}

TEST(ReadToStandardOutput, ATerminalIsRefusedBeforeTheCardIsTouched) {
    const test::ScratchDir dir;
    prepare(dir, kBoards[0]);
    const Captured run = onTerminal(dir.path(), {"--read", "-"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vorlex: standard output is a terminal, which the part's raw bytes would garble, so the card "
                       "was not read: give a file name, or send standard output to a file or a pipe\n");
    EXPECT_NE(test::readText(dir.path() / "trace.txt").find("accesses=0\n"), std::string::npos);
}

// A file --verify cannot use, made by fixture lines; the line on standard error that says why.
struct Unusable {
    const char* name;
    std::vector<std::string> fixtures;
    const char* line;
    bool cardRead;  // only a file longer than the part is found out after the card was read
};

const Unusable kUnusable[] = {
    {"missing", {}, "vorlex: \"other.rom\" could not be opened: No such file or directory.\n", false},
    {"empty", {"fill other.rom 0"}, "vorlex: \"other.rom\" is empty: there is nothing to compare the part with.\n", false},
    {"fifo", {"fifo other.rom"}, "vorlex: \"other.rom\" is a FIFO, not a regular file: it was not read.\n", false},
    {"directory", {"directory other.rom"}, "vorlex: \"other.rom\" is a directory, not a regular file: it was not read.\n",
     false},
    {"over_the_read_limit", {"fill other.rom 0x1000001"},
     "vorlex: \"other.rom\" is larger than 16 MiB, too large for a BIOS image file: it was not read.\n", false},
    {"longer_than_the_part", {"fill other.rom 0x20001"},
     "vorlex: \"other.rom\" holds 131073 bytes, more than the PM25LV010 (131072 bytes) of the card at 0000:01:00.0 "
     "(1002:4c57): it cannot be that part's contents, and was not compared.\n",
     true},
};

TEST(VerifyFile, OneThatCannotBeUsedEndsWithStatusTwoAndSaysWhy) {
    for (const Unusable& u : kUnusable) {
        const test::ScratchDir dir;
        prepare(dir, kBoards[0]);
        for (const std::string& line : u.fixtures) test::runFixtureLine(line, dir.path());
        const auto run = test::runSimProcess(VORLEX_SIM_PATH, dir.path(), {"--verify", "other.rom"}, {}, "");
        EXPECT_EQ(run.status, 2) << u.name;
        EXPECT_EQ(run.out, "") << u.name;
        EXPECT_EQ(run.err, u.line) << u.name;
        EXPECT_EQ(run.trace.find("accesses=0\n") == std::string::npos, u.cardRead) << u.name << "\n" << run.trace;
    }
}

TEST(VerifyFile, ACardThatCannotBeReadIsNoDifferenceFound) {
    const test::ScratchDir dir;
    fs::copy_file(kMachines / "ati-5157-without-flash.json", dir.path() / "machine.json");
    fs::copy_file(kExampleConfig, dir.path() / "quendrix.cfg");
    test::runFixtureLine("fill other.rom 0x10000", dir.path());
    const auto run = test::runSimProcess(VORLEX_SIM_PATH, dir.path(), {"--verify", "other.rom"}, {}, "");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "vorlex: the card at 0000:01:00.0 (1002:5157): its flash part does not answer its identification, so its "
              "size is not known and it cannot be read whole; -s FILE saves the BIOS image its ROM window shows\n");
}

}  // namespace
}  // namespace vorlex
