// vorlex-sim and the files it writes: the ROM file a user rehearses on (one run at a time on
// a file: a second is refused while the first holds it, and may go once the first is gone,
// however it ended; a file left alone by a run that changed nothing, refused when it cannot
// be read or is reached through a symbolic link, written back into the directory it was read
// from with its permissions kept, never leaving a temporary copy behind; a write-back that
// fails never reported as success), and its own trace and demo image, written with the care
// of the program's own files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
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

// vorlex-sim --machine machine.json SIM_OPTIONS... -- ARGS... started in dir with standard
// input from stdinFd, under a file-size limit (ulimit -f) when one is given; its output goes
// to .NAME.out and .NAME.err.
pid_t start(const fs::path& dir, const std::string& name, const std::vector<std::string>& args, int stdinFd,
            RunAs runAs, const std::vector<std::string>& simOptions = {}, std::optional<rlim_t> fileSizeLimit = {}) {
    std::vector<std::string> argv = {VORLEX_SIM_PATH, "--machine", "machine.json"};
    argv.insert(argv.end(), simOptions.begin(), simOptions.end());
    argv.push_back("--");
    argv.insert(argv.end(), args.begin(), args.end());
    const int out = open((dir / ("." + name + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open((dir / ("." + name + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = fork();
    if (pid == 0) {
        // A run a quit signal ends leaves no core file among the files a test looks at.
        const rlimit noCore{0, 0};
        if (chdir(dir.c_str()) != 0 || out < 0 || err < 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(127);
        const rlimit fileSize{fileSizeLimit.value_or(RLIM_INFINITY), fileSizeLimit.value_or(RLIM_INFINITY)};
        if (fileSizeLimit && setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(127);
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

constexpr int kStatusKilled = 137;  // 128 + SIGKILL

// The run's exit status (128 + the signal that ended it); a run that does not end within
// kPromptWait, as one waiting on a FIFO would not, is killed.
int finish(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kPromptWait;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the run did not end and was killed";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct SimRun {
    int status;
    std::string out;
    std::string err;
};

SimRun runTo(const test::ScratchDir& dir, const std::string& name, const std::vector<std::string>& args,
          const std::string& keys, RunAs runAs = RunAs::Tester, const std::vector<std::string>& simOptions = {},
          std::optional<rlim_t> fileSizeLimit = {}) {
    dir.write("." + name + ".keys", keys);
    const int in = open((dir.path() / ("." + name + ".keys")).c_str(), O_RDONLY | O_CLOEXEC);
    const int status = finish(start(dir.path(), name, args, in, runAs, simOptions, fileSizeLimit));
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

// Two cards on one file (two names of it: a hard link) would each write it back, the second
// over the first: refused like a file another run holds, with both names.
TEST(RomFileLock, TwoCardsOnOneFileAreRefused) {
    test::ScratchDir dir;
    prepare(dir);
    const test::Bytes before = test::readFile(dir.path() / "card.rom");
    fs::create_hard_link(dir.path() / "card.rom", dir.path() / "same.rom");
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

const std::string kSecret = "the victim's own bytes\n";

// A file of someone else's the run must never touch: it keeps its bytes and its mode.
struct Victim {
    fs::path path;
    void plant() const {
        test::writeFile(path, test::Bytes(kSecret.begin(), kSecret.end()));
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }
    void expectUntouched(const std::string& why) const {
        const test::Bytes now = test::readFile(path);
        EXPECT_EQ(std::string(now.begin(), now.end()), kSecret) << why;
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << why;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << why;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << why;
    }
};

mode_t permissionsOf(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A link in the twin, as the last component of the ROM path or as a directory on the way, or
// a path out of the twin: the run is refused before the program starts, the place the path
// leads to untouched, with the machine-file message naming the path.
TEST(RomFileWriteBack, NeverThroughASymbolicLinkNorOutOfTheMachinesDirectory) {
    const struct {
        const char* name;
        const char* rom;  // the machine file's "rom"
        void (*plant)(const fs::path& dir, const fs::path& victim);
        std::string message;  // after "vorlex-sim: machine.json: key 'cards[0].rom': "
    } cases[] = {
        {.name = "the file a link",
         .rom = "card0.rom",
         .plant = [](const fs::path& dir, const fs::path& victim) { fs::create_symlink(victim, dir / "card0.rom"); },
         .message = "\"card0.rom\" is not a regular file (a symbolic link, which is never followed)"},
        {.name = "a directory on the way a link",
         .rom = "twin/victim.rom",
         .plant = [](const fs::path& dir, const fs::path& victim) {
             fs::create_directory_symlink(victim.parent_path(), dir / "twin");
         },
         .message = "\"twin/victim.rom\" is reached through a symbolic link (\"twin\"), which is never followed"},
        {.name = "up and out",
         .rom = "../elsewhere/victim.rom",
         .plant = [](const fs::path&, const fs::path&) {},
         .message = "\"../elsewhere/victim.rom\" is outside the machine file's directory (an absolute path or one with \"..\"); "
                    "such a ROM file is used only with --rom-outside-machine-dir"},
    };
    for (const auto& c : cases) {
        test::ScratchDir top;
        fs::create_directory(top.path() / "elsewhere");
        fs::create_directory(top.path() / "run");
        const Victim victim{top.path() / "elsewhere" / "victim.rom"};
        victim.plant();
        const fs::path dirPath = top.path() / "run";
        for (const auto& line : test::board(test::Board::AtiByte).fixtures) test::runFixtureLine(line, dirPath);
        top.write("run/quendrix.cfg", test::exampleConfig());
        top.write("run/machine.json", std::string(R"({ "cards": [ { "vendor": "ati", "device": "0x514C", "bus": 1, "slot": 0, )"
                                                  R"("flash": "SST39VF512", "private_id": 1, "rom": ")") +
                                          c.rom + "\" } ] }");
        c.plant(dirPath, victim.path);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int status = finish(start(dirPath, "run", {"-f", "-p", "new.rom"}, in, RunAs::Tester));
        close(in);
        EXPECT_EQ(status, kRefused) << c.name;
        EXPECT_EQ(top.read("run/.run.out"), "") << c.name;
        EXPECT_EQ(top.read("run/.run.err"), "vorlex-sim: machine.json: key 'cards[0].rom': " + c.message + "\n")
            << c.name;
        victim.expectUntouched(c.name);
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(victim.path.parent_path()), fs::directory_iterator()),
                  std::vector<fs::path>{victim.path})
            << c.name << ": a file was put beside the victim";
    }
}

// Allowed out by the user, a run reads and writes back the ROM file the machine file names
// outside its directory.
TEST(RomFileWriteBack, OutsideTheMachinesDirectoryWithTheUsersWord) {
    test::ScratchDir dir;
    prepare(dir);
    fs::create_directory(dir.path() / "twin");
    dir.write("twin/machine.json", std::string(R"({ "cards": [ { "vendor": "ati", "device": "0x514C", "bus": 1, "slot": 0, )"
                                               R"("flash": "SST39VF512", "private_id": 1, "rom": "../card.rom" } ] })"));
    // A second --machine takes the place of the one start() names.
    const SimRun r =
        runTo(dir, "run", {"-p", "new.rom"}, "", RunAs::Tester, {"--machine", "twin/machine.json", "--rom-outside-machine-dir"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(endsWith(r.out, kAtiByteDone)) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(test::readFile(dir.path() / "card.rom") == test::readFile(dir.path() / "new.rom"));
}

// The written-back file keeps the permissions (and, for a run as root, the owner) of the one
// it replaces; one the run makes for a card whose file was missing holds the whole part, the
// protected kilobyte included, and is its owner's alone.
TEST(RomFileWriteBack, KeepsTheFilesPermissionsAndMakesANewOnePrivate) {
    const struct {
        const char* name;
        bool missing;
        mode_t mode;  // of the file before the run
        mode_t after;
    } cases[] = {
        {.name = "group-readable", .missing = false, .mode = 0640, .after = 0640},
        {.name = "private", .missing = false, .mode = 0600, .after = 0600},
        {.name = "read-only for everybody", .missing = false, .mode = 0444, .after = 0444},
        {.name = "missing", .missing = true, .mode = 0, .after = 0600},
    };
    for (const auto& c : cases) {
        test::ScratchDir dir;
        prepare(dir);
        const fs::path rom = dir.path() / "card.rom";
        const bool chown = !c.missing && geteuid() == 0;
        if (c.missing) {
            fs::remove(rom);
        } else {
            ASSERT_EQ(chmod(rom.c_str(), c.mode), 0);
            if (chown) {
                ASSERT_EQ(::chown(rom.c_str(), kNobody, kNobody), 0);
            }
        }
        // A part left erased by the missing file holds no part number: the flash is forced.
        const SimRun r = runTo(dir, "run", {"-f", "-p", "new.rom"}, "");
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_TRUE(test::readFile(rom) == test::readFile(dir.path() / "new.rom")) << c.name;
        EXPECT_EQ(permissionsOf(rom), c.after) << c.name;
        struct stat st {};
        ASSERT_EQ(stat(rom.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, chown ? kNobody : geteuid()) << c.name;
        EXPECT_EQ(st.st_gid, chown ? kNobody : getegid()) << c.name;
    }
}

// While a run waits at the question, the twin's directory, or the file itself, is swapped
// for a symbolic link to someone else's: the write-back still goes to the directory the file
// was read from, and the victim is left alone.
TEST(RomFileWriteBack, GoesToTheDirectoryTheFileWasReadFrom) {
    const struct {
        const char* name;
        // Done during the run; returns where the flashed contents must end up.
        fs::path (*swap)(const fs::path& dir, const fs::path& victim);
    } cases[] = {
        {.name = "the directory",
         .swap = [](const fs::path& dir, const fs::path& victim) {
             fs::rename(dir / "twin", dir / "twin.read");
             fs::create_directory_symlink(victim.parent_path(), dir / "twin");
             return dir / "twin.read" / "card.rom";
         }},
        {.name = "the file",
         .swap = [](const fs::path& dir, const fs::path& victim) {
             fs::remove(dir / "twin" / "card.rom");
             fs::create_symlink(victim, dir / "twin" / "card.rom");
             return dir / "twin" / "card.rom";
         }},
    };
    for (const auto& c : cases) {
        test::ScratchDir dir;
        prepare(dir);
        fs::create_directory(dir.path() / "twin");
        fs::rename(dir.path() / "card.rom", dir.path() / "twin" / "card.rom");
        dir.write("machine.json", std::string(R"({ "cards": [ { "vendor": "ati", "device": "0x514C", "bus": 1, "slot": 0, )"
                                              R"("flash": "SST39VF512", "private_id": 1, "rom": "twin/card.rom" } ] })"));
        fs::create_directory(dir.path() / "elsewhere");
        // Named as the file is, so that a write-back that followed the link would hit it.
        const Victim victim{dir.path() / "elsewhere" / "card.rom"};
        victim.plant();
        int keys[2];
        ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
        const pid_t run = start(dir.path(), "run", {"-u", "new.rom"}, keys[0], RunAs::Tester);
        close(keys[0]);
        const auto deadline = std::chrono::steady_clock::now() + kPromptWait;
        while (!endsWith(dir.read(".run.out"), kUpdatePrompt) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(endsWith(dir.read(".run.out"), kUpdatePrompt)) << dir.read(".run.out") << dir.read(".run.err");
        const fs::path flashed = c.swap(dir.path(), victim.path);
        ASSERT_EQ(write(keys[1], "y", 1), 1);
        close(keys[1]);
        EXPECT_EQ(finish(run), 0) << c.name << ": " << dir.read(".run.err");
        EXPECT_TRUE(endsWith(dir.read(".run.out"), kAtiByteDone)) << c.name << ": " << dir.read(".run.out");
        EXPECT_EQ(dir.read(".run.err"), "") << c.name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(flashed))) << c.name;
        EXPECT_TRUE(test::readFile(flashed) == test::readFile(dir.path() / "new.rom")) << c.name;
        victim.expectUntouched(c.name);
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(victim.path.parent_path()), fs::directory_iterator()),
                  std::vector<fs::path>{victim.path})
            << c.name << ": a file was put beside the victim";
    }
}

bool isTemporaryOfCardRom(const std::string& name) {
    return name.rfind(".card.rom.", 0) == 0 && endsWith(name, ".tmp");
}

std::vector<std::string> temporariesIn(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (isTemporaryOfCardRom(entry.path().filename().string())) found.push_back(entry.path().filename().string());
    return found;
}

// A run stopped inside its write-back, and the temporary file it was writing then.
struct StoppedInWriteBack {
    pid_t pid = -1;
    std::string temporary;
    mode_t temporaryMode = 0;
};

// The temporary file the run was stopped with, when it still exists; otherwise the run is
// ended and reaped.
std::optional<StoppedInWriteBack> stoppedWith(pid_t pid, const fs::path& temporary) {
    int status = 0;
    if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return std::nullopt;  // it had ended
    struct stat st {};
    if (lstat(temporary.c_str(), &st) == 0) return StoppedInWriteBack{pid, temporary.filename().string(), st.st_mode & 07777};
    // Stopped too late: past the rename already.
    kill(pid, SIGKILL);
    kill(pid, SIGCONT);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

// A flash started in dir and stopped (SIGSTOP, which nothing holds) while its write-back's
// temporary file exists: the moment the file is created, from inotify. Nothing when the run
// ended, or was past its write-back by the time it stopped, which the caller tries again.
std::optional<StoppedInWriteBack> stopInWriteBack(const test::ScratchDir& dir) {
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, dir.path().c_str(), IN_CREATE) < 0) {
        ADD_FAILURE() << "no inotify: " << std::strerror(errno);
        if (watch >= 0) close(watch);
        return std::nullopt;
    }
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = start(dir.path(), "run", {"-p", "new.rom"}, in, RunAs::Tester);
    close(in);
    const auto deadline = std::chrono::steady_clock::now() + kPromptWait;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 10) <= 0) {
            ended = waitpid(pid, nullptr, WNOHANG) == pid;  // and no write-back was seen
            continue;
        }
        alignas(inotify_event) char events[4096];
        const ssize_t got = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && isTemporaryOfCardRom(event->name)) {
                kill(pid, SIGSTOP);
                close(watch);
                return stoppedWith(pid, dir.path() / event->name);
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return std::nullopt;
}

constexpr int kWriteBackAttempts = 10;

// A run stopped inside its write-back; tries a few runs, as one may be past it when stopped.
std::optional<StoppedInWriteBack> runStoppedInWriteBack(const test::ScratchDir& dir) {
    for (int attempt = 0; attempt < kWriteBackAttempts; ++attempt) {
        if (auto stopped = stopInWriteBack(dir)) return stopped;
        // The run flashed the file already: start again from the card as it was.
        for (const auto& line : test::board(test::Board::AtiByte).fixtures) test::runFixtureLine(line, dir.path());
    }
    ADD_FAILURE() << "no run could be stopped inside its write-back";
    return std::nullopt;
}

// Interrupt, termination, hang-up and quit coming while the temporary copy exists wait until
// it has the file's name, and so do the other signals that end a run by default (a user
// signal, a timer, the CPU time limit): the run then ends by the signal, the file whole and
// flashed, no copy left behind. The copy itself is for the owner alone while it is written.
TEST(RomFileWriteBack, ASignalDuringTheWriteBackWaitsUntilTheFileIsWhole) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU}) {
        test::ScratchDir dir;
        prepare(dir);
        const auto stopped = runStoppedInWriteBack(dir);
        if (!stopped) return;
        EXPECT_EQ(stopped->temporaryMode, 0600u) << strsignal(signal);
        kill(stopped->pid, signal);
        kill(stopped->pid, SIGCONT);
        EXPECT_EQ(finish(stopped->pid), 128 + signal) << strsignal(signal) << ": " << dir.read(".run.err");
        EXPECT_TRUE(endsWith(dir.read(".run.out"), kAtiByteDone)) << strsignal(signal);
        EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << strsignal(signal);
        EXPECT_TRUE(test::readFile(dir.path() / "card.rom") == test::readFile(dir.path() / "new.rom")) << strsignal(signal);
    }
}

// SIGKILL cannot be held: killed inside its write-back, a run leaves its temporary copy and
// the file as it was. The next run that holds the file's lock removes it.
TEST(RomFileWriteBack, TheNextRunRemovesWhatAKilledWriteBackLeft) {
    test::ScratchDir dir;
    prepare(dir);
    const test::Bytes before = test::readFile(dir.path() / "card.rom");
    const auto stopped = runStoppedInWriteBack(dir);
    if (!stopped) return;
    kill(stopped->pid, SIGKILL);
    kill(stopped->pid, SIGCONT);
    EXPECT_EQ(finish(stopped->pid), kStatusKilled);
    ASSERT_EQ(temporariesIn(dir.path()), std::vector<std::string>{stopped->temporary});
    EXPECT_TRUE(test::readFile(dir.path() / "card.rom") == before);

    const SimRun next = runTo(dir, "next", {"-c"}, "");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{});
    EXPECT_TRUE(test::readFile(dir.path() / "card.rom") == before);
}

// A file-size limit (ulimit -f) below what a file needs is met as a full disk by each file a
// flash or a save writes: the write-back after a flash fails with status 2, the file as it
// was; a save or a backup cut short is removed and said, the card untouched. No partial
// copy of the part is left anywhere.
TEST(RomFileWriteBack, AFileSizeLimitIsAFullDiskForEveryCopyOfThePart) {
    constexpr rlim_t kRoomForThePrograms = 32 * 1024;  // the output's, not the 64 KiB part's
    const std::string backup = "backups/01-00-1002514c-20261224T171600Z.rom";
    const struct {
        const char* name;
        std::vector<std::string> simOptions;
        std::vector<std::string> args;
        int status;
        std::string outTail;
        std::string err;
    } cases[] = {
        {.name = "the write-back",
         .simOptions = {},
         .args = {"-p", "new.rom"},
         .status = kRefused,
         .outTail = kAtiByteDone,
         .err = "vorlex-sim: could not write the ROM of card 0 back to card.rom: File too large\n"},
        {.name = "a save",
         .simOptions = {},
         .args = {"-s", "saved.rom"},
         .status = 1,
         .outTail = "File write error.\nNothing was saved to \"saved.rom\"; the incomplete copy was removed.\n",
         .err = "vorlex: \"saved.rom\" could not be written: File too large.\n"},
        {.name = "the backup",
         .simOptions = {"--backup-dir", "backups", "--utc-start", "20261224T171600Z"},
         .args = {"-p", "new.rom"},
         .status = 1,
         .outTail = "",
         .err = "vorlex: no backup of the ROM could be written (" + backup +
                ": File too large), so the ROM was not erased: the card is as it was found.\n"},
    };
    for (const auto& c : cases) {
        test::ScratchDir dir;
        prepare(dir);
        const test::Bytes before = test::readFile(dir.path() / "card.rom");
        const SimRun r = runTo(dir, "run", c.args, "", RunAs::Tester, c.simOptions, kRoomForThePrograms);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_TRUE(endsWith(r.out, c.outTail)) << c.name << ": " << r.out;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_TRUE(test::readFile(dir.path() / "card.rom") == before) << c.name;
        EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "saved.rom"))) << c.name;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".rom."), std::string::npos)
                << c.name << ": a partial copy was left behind: " << entry.path();
    }
}

// What a run holding the lock removes: exactly the names its write-back gives a temporary
// copy of this file, when they are regular files; a link of that name is removed neither
// itself nor through. A run refused for the lock removes nothing.
TEST(RomFileWriteBack, StaleTemporariesOfTheFileAreRemovedAndNothingElse) {
    test::ScratchDir dir;
    prepare(dir);
    const Victim victim{dir.path() / "victim"};
    victim.plant();
    const std::vector<std::string> kept = {
        ".card.rom.0123456789ABCDEF.tmp",   // not digits the write-back gives
        ".card.rom.0123456789abcde.tmp",    // one digit short
        ".card.rom.0123456789abcdef0.tmp",  // one too many
        ".card.rom.0123456789abcdeg.tmp",   // not hexadecimal
        ".new.rom.0123456789abcdef.tmp",    // another file's
        "card.rom.0123456789abcdef.tmp",    // no leading dot
        ".card.rom.0123456789abcdef.tmp~",  // another ending
    };
    const std::string stale = ".card.rom.0123456789abcdef.tmp";
    const std::string staleLink = ".card.rom.fedcba9876543210.tmp";
    const std::string staleDirectory = ".card.rom.00000000000000ff.tmp";
    auto plant = [&] {
        for (const std::string& name : kept) dir.write(name, std::string("not this run's"));
        dir.write(stale, test::Bytes(0x10000, 0x5A));
        fs::create_symlink(victim.path, dir.path() / staleLink);
        fs::create_directory(dir.path() / staleDirectory);
    };
    plant();

    // Refused: another process holds the file.
    const int held = open((dir.path() / "card.rom").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const SimRun refused = runTo(dir, "refused", {"-c"}, "");
    close(held);
    EXPECT_EQ(refused.status, kRefused);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / stale))) << "removed by a run without the lock";

    const SimRun r = runTo(dir, "run", {"-c"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / stale))) << "the stale copy is still there";
    for (const std::string& name : kept) EXPECT_EQ(dir.read(name), "not this run's") << name;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / staleLink)));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir.path() / staleDirectory)));
    victim.expectUntouched("the victim of a link with a temporary file's name");
}

// What a test puts where vorlex-sim is to write a file of its own.
enum class Planted { Link, Fifo, Directory };

const char* kindOf(Planted planted) {
    switch (planted) {
    case Planted::Link: return "a symbolic link";
    case Planted::Fifo: return "a FIFO";
    case Planted::Directory: return "a directory";
    }
    return "";
}

void plant(Planted planted, const fs::path& at, const fs::path& victim) {
    switch (planted) {
    case Planted::Link: fs::create_symlink(victim, at); break;
    case Planted::Fifo: ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); break;
    case Planted::Directory: fs::create_directory(at); break;
    }
}

bool stillThere(Planted planted, const fs::path& at) {
    const fs::file_status status = fs::symlink_status(at);
    switch (planted) {
    case Planted::Link: return fs::is_symlink(status);
    case Planted::Fifo: return fs::is_fifo(status);
    case Planted::Directory: return fs::is_directory(status) && fs::is_empty(at);
    }
    return false;
}

// --trace and --demo-image: a name held by a symbolic link, a FIFO or a directory is refused
// at once, status 2, nothing run and nothing waiting, what stands there left as it was.
TEST(SimOwnFiles, ATraceOrDemoImageIsNeverWrittenThroughALinkNorIntoAFifo) {
    const struct {
        const char* option;
        const char* what;  // as the refusal names the file
        Planted planted;
    } cases[] = {
        {"--trace", "trace", Planted::Link},
        {"--trace", "trace", Planted::Fifo},
        {"--trace", "trace", Planted::Directory},
        {"--demo-image", "demo image", Planted::Link},
        {"--demo-image", "demo image", Planted::Fifo},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.option) + " onto " + kindOf(c.planted);
        test::ScratchDir dir;
        prepare(dir);
        const test::Bytes before = test::readFile(dir.path() / "card.rom");
        const Victim victim{dir.path() / "victim"};
        victim.plant();
        plant(c.planted, dir.path() / "out.file", victim.path);
        const SimRun r = runTo(dir, "run", {"-f", "-p", "new.rom"}, "", RunAs::Tester, {c.option, "out.file"});
        EXPECT_EQ(r.status, kRefused) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, std::string("vorlex-sim: \"out.file\" is ") + kindOf(c.planted) +
                             ", not a regular file: it was left as it is and the " + c.what + " was not written\n")
            << name;
        EXPECT_TRUE(stillThere(c.planted, dir.path() / "out.file")) << name;
        victim.expectUntouched(name);
        EXPECT_TRUE(test::readFile(dir.path() / "card.rom") == before) << name;
    }
}

// A trace name a link takes while the run goes on: the flash and its write-back stand, the
// trace is refused as at the start, and the status says a file was not written.
TEST(SimOwnFiles, ATraceRefusedAtTheEndEndsWithStatusTwo) {
    test::ScratchDir dir;
    prepare(dir);
    const Victim victim{dir.path() / "victim"};
    victim.plant();
    int keys[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    const pid_t run = start(dir.path(), "run", {"-u", "new.rom"}, keys[0], RunAs::Tester, {"--trace", "trace.txt"});
    close(keys[0]);
    const auto deadline = std::chrono::steady_clock::now() + kPromptWait;
    while (!endsWith(dir.read(".run.out"), kUpdatePrompt) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(endsWith(dir.read(".run.out"), kUpdatePrompt)) << dir.read(".run.out") << dir.read(".run.err");
    fs::create_symlink(victim.path, dir.path() / "trace.txt");
    ASSERT_EQ(write(keys[1], "y", 1), 1);
    close(keys[1]);
    EXPECT_EQ(finish(run), kRefused);
    EXPECT_TRUE(endsWith(dir.read(".run.out"), kAtiByteDone)) << dir.read(".run.out");
    EXPECT_EQ(dir.read(".run.err"),
              "vorlex-sim: \"trace.txt\" is a symbolic link, not a regular file: it was left as it is and the trace was not written\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "trace.txt")));
    victim.expectUntouched("the trace's link");
    EXPECT_TRUE(test::readFile(dir.path() / "card.rom") == test::readFile(dir.path() / "new.rom"));
}

}  // namespace
}  // namespace vorlex
