// vorlex-sim and the ROM file a user rehearses on: one run at a time on a file (a second is
// refused while the first holds it, and may go once the first is gone, however it ended), a
// file left alone by a run that changed nothing, refused when it cannot be read, and a
// write-back that fails never reported as success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ati_run.h"
#include "campaign_boards.h"
#include "fixture_commands.h"
#include "image_builder.h"
#include "sim_harness.h"
#include "sim_process.h"

namespace vorlex {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;  // runs that must meet permissions root would pass
constexpr int kRefused = 2;
constexpr auto kPromptWait = std::chrono::seconds(60);

const std::string kUpdatePrompt = "WARNING !!! Are you sure to force flashing?(y/n) ";
const std::string kAtiByteDone =
    "Flash type = D4BF, SST39VF512\n65536 of 65536 bytes written\nFlash ROM is locked.\nFlash ROM checksum OK.\n"
    "65536 of 65536 bytes verified.\n";

void prepare(const test::ScratchDir& dir) {
    for (const auto& line : test::board(test::Board::AtiByte).fixtures) test::runFixtureLine(line, dir.path());
    dir.write("quendrix.cfg", test::exampleConfig());
    dir.write("machine.json", test::boardMachineJson(test::Board::AtiByte));
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Whose rights a run has: the test's, or an ordinary user's even when the test runs as root.
enum class RunAs { Tester, Nobody };

// Why an ordinary user could not start vorlex-sim in dir, or nothing when it could (or the
// test is not root, so runs keep its own rights). A build in a directory only root may
// enter, as a checkout made by mktemp -d is, leaves nothing to test there.
std::optional<std::string> whyNobodyCannotRun(const fs::path& dir) {
    if (geteuid() != 0) return std::nullopt;
    int answer[2];
    if (pipe(answer) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        int why = 0;
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 || chdir(dir.c_str()) != 0 ||
            access(VORLEX_SIM_PATH, X_OK) != 0)
            why = errno;
        (void)!write(answer[1], &why, sizeof why);
        _exit(0);
    }
    close(answer[1]);
    int why = 0;
    const bool got = read(answer[0], &why, sizeof why) == static_cast<ssize_t>(sizeof why);
    close(answer[0]);
    waitpid(pid, nullptr, 0);
    if (!got) return "no answer from the child";
    if (why == 0) return std::nullopt;
    return std::string("user ") + std::to_string(kNobody) + " cannot run " + VORLEX_SIM_PATH + " from " + dir.string() +
           ": " + std::strerror(why);
}

// vorlex-sim started in dir with standard input from stdinFd; its output goes to
// .NAME.out and .NAME.err.
pid_t start(const fs::path& dir, const std::string& name, const std::vector<std::string>& args, int stdinFd,
            RunAs runAs) {
    std::vector<std::string> argv = {VORLEX_SIM_PATH, "--machine", "machine.json", "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    const int out = open((dir / ("." + name + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open((dir / ("." + name + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || out < 0 || err < 0) _exit(127);
        dup2(stdinFd, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (runAs == RunAs::Nobody && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(127);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    close(out);
    close(err);
    return pid;
}

int finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct SimRun {
    int status;
    std::string out;
    std::string err;
};

SimRun runTo(const test::ScratchDir& dir, const std::string& name, const std::vector<std::string>& args,
          const std::string& keys, RunAs runAs = RunAs::Tester) {
    dir.write("." + name + ".keys", keys);
    const int in = open((dir.path() / ("." + name + ".keys")).c_str(), O_RDONLY | O_CLOEXEC);
    const int status = finish(start(dir.path(), name, args, in, runAs));
    close(in);
    return {status, dir.read("." + name + ".out"), dir.read("." + name + ".err")};
}

std::string lockedLine(pid_t holder) {
    return "vorlex-sim: machine.json: key 'cards[0].rom': \"card.rom\" is in use by another run (process " +
           std::to_string(holder) + ")\n";
}

// Another process holding the lock, the test itself here: refused at once, its pid named.
TEST(RomFileLock, ARunOnAFileSomeoneHoldsIsRefusedNamingTheHolder) {
    test::ScratchDir dir;
    prepare(dir);
    const test::Bytes before = test::readFile(dir.path() / "card.rom");
    const int held = open((dir.path() / "card.rom").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const SimRun r = runTo(dir, "second", {"-p", "new.rom"}, "");
    close(held);
    EXPECT_EQ(r.status, kRefused);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, lockedLine(getpid()));
    EXPECT_TRUE(test::readFile(dir.path() / "card.rom") == before);
}

// Two cards on one file would each write it back, the second over the first: refused like a
// file another run holds, with both names.
TEST(RomFileLock, TwoCardsOnOneFileAreRefused) {
    test::ScratchDir dir;
    prepare(dir);
    const test::Bytes before = test::readFile(dir.path() / "card.rom");
    fs::create_symlink("card.rom", dir.path() / "same.rom");
    dir.write("machine.json", std::string(R"({ "cards": [
      { "vendor": "ati", "device": "0x514C", "bus": 1, "slot": 0, "flash": "SST39VF512", "rom": "card.rom" },
      { "vendor": "ati", "device": "0x514C", "bus": 2, "slot": 0, "flash": "SST39VF512", "rom": "same.rom" } ] })"));
    const SimRun r = runTo(dir, "run", {"-c"}, "");
    EXPECT_EQ(r.status, kRefused);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "vorlex-sim: machine.json: key 'cards[1].rom': \"same.rom\" is also the ROM file of another card (\"card.rom\")\n");
    EXPECT_TRUE(test::readFile(dir.path() / "card.rom") == before);
}

// A run that waits for its answer holds the file: a second run is refused while it lives
// and goes once it was killed.
TEST(RomFileLock, HeldForTheWholeRunAndGoneWithTheProcess) {
    test::ScratchDir dir;
    prepare(dir);
    int keys[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    const pid_t first = start(dir.path(), "first", {"-u", "new.rom"}, keys[0], RunAs::Tester);
    close(keys[0]);
    const auto deadline = std::chrono::steady_clock::now() + kPromptWait;
    while (!endsWith(dir.read(".first.out"), kUpdatePrompt) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(endsWith(dir.read(".first.out"), kUpdatePrompt)) << dir.read(".first.out") << dir.read(".first.err");

    const SimRun refused = runTo(dir, "second", {"-c"}, "");
    EXPECT_EQ(refused.status, kRefused);
    EXPECT_EQ(refused.err, lockedLine(first));

    kill(first, SIGKILL);
    EXPECT_EQ(finish(first), 128 + SIGKILL);
    close(keys[1]);
    const SimRun after = runTo(dir, "third", {"-p", "new.rom"}, "");
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_TRUE(endsWith(after.out, kAtiByteDone)) << after.out;
    EXPECT_TRUE(test::readFile(dir.path() / "card.rom") == test::readFile(dir.path() / "new.rom"));
}

// A run that changes nothing does not write the file at all (its time stays), so it cannot
// undo what a run beside it flashed.
TEST(RomFileWriteBack, ARunThatChangesNothingLeavesTheFileAlone) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string keys;
    } cases[] = {
        {.name = "checksum", .args = {"-c"}, .keys = ""},
        {.name = "info", .args = {"-v"}, .keys = ""},
        {.name = "declined update", .args = {"-u", "new.rom"}, .keys = "n"},
        {.name = "save", .args = {"-s", "saved.rom"}, .keys = ""},
    };
    for (const auto& c : cases) {
        test::ScratchDir dir;
        prepare(dir);
        const fs::path rom = dir.path() / "card.rom";
        const test::Bytes before = test::readFile(rom);
        const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, rom.c_str(), longAgo, 0), 0);
        const SimRun r = runTo(dir, "run", c.args, c.keys);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        struct stat st {};
        ASSERT_EQ(stat(rom.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, longAgo[1].tv_sec) << c.name << ": the file was written";
        EXPECT_TRUE(test::readFile(rom) == before) << c.name;
    }
}

// The directory takes no new file, so the write-back after a flash fails: status 2 and the
// file's name, the old file as it was and no temporary file left behind.
TEST(RomFileWriteBack, AWriteBackThatFailsEndsWithStatusTwo) {
    test::ScratchDir dir;
    prepare(dir);
    const test::Bytes before = test::readFile(dir.path() / "card.rom");
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    if (const auto why = whyNobodyCannotRun(dir.path())) GTEST_SKIP() << *why;
    const SimRun r = runTo(dir, "run", {"-p", "new.rom"}, "", RunAs::Nobody);
    chmod(dir.path().c_str(), 0755);
    EXPECT_TRUE(endsWith(r.out, kAtiByteDone)) << r.out;
    EXPECT_EQ(r.status, kRefused);
    const std::string line = "vorlex-sim: could not write the ROM of card 0 back to card.rom: cannot create a temporary file in " +
                             fs::canonical(dir.path()).string() + ": Permission denied\n";
    EXPECT_TRUE(endsWith(r.err, line)) << r.err;
    EXPECT_TRUE(test::readFile(dir.path() / "card.rom") == before);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// A file the run may write but not read was taken for an erased part and then overwritten
// with 0xFF; now the run is refused and the file kept.
TEST(RomFileWriteBack, AFileThatCannotBeReadIsRefusedAndKept) {
    test::ScratchDir dir;
    prepare(dir);
    const fs::path rom = dir.path() / "card.rom";
    const test::Bytes before = test::readFile(rom);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    if (const auto why = whyNobodyCannotRun(dir.path())) GTEST_SKIP() << *why;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(rom.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(rom.c_str(), 0200), 0);
    const SimRun r = runTo(dir, "run", {"-c"}, "", RunAs::Nobody);
    EXPECT_EQ(r.status, kRefused);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorlex-sim: machine.json: key 'cards[0].rom': \"card.rom\" cannot be read: Permission denied\n");
    ASSERT_EQ(chmod(rom.c_str(), 0644), 0);
    EXPECT_TRUE(test::readFile(rom) == before);
}

}  // namespace
}  // namespace vorlex
