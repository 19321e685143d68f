// One run at a time: the lock the Linux platform takes before it reads anything, held by
// real processes, and the lock file opened as root may safely open it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "linux_platform_fixture.h"
#include "platform/linux/run_lock.h"

namespace vorlex::linuxhw {
namespace {

using testing::LinuxPlatformFixture;

// Opens the Linux platform against a fake device tree, from this process and from a forked one, to
// check that one lock file admits one platform at a time. startHolder supplies the other process
// and busyLine the exact refusal, which names the holder's process id. The parameterized suite
// puts a link, directory or FIFO at the lock path before opening and expects a refusal that leaves
// a link's target alone. The last test gives flockHolder literal lock-table text, so it needs
// neither files nor processes.
constexpr int kReadyWaitMilliseconds = 10000;
// A lock that blocked instead of refusing would hang the test; the alarm ends it instead.
constexpr unsigned kAlarmSeconds = 20;

std::string busyLine(const std::string& path, pid_t holder) {
    return "another vorlex run holds " + path + " (process " + std::to_string(holder) +
           "): only one run at a time may work on the cards, so this one ends before touching any; "
           "run it again when that one has ended";
}

// A process that opens the platform on the fixture's tree, says so on a pipe and waits to be
// killed.
pid_t startHolder(LinuxPlatformFixture& fixture) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(ready[0]);
        std::string why;
        auto platform = fixture.open(why);
        // A refused open is reported as 'n', so the parent fails at once and does not sit out its
        // whole wait.
        const char answer = platform ? 'y' : 'n';
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or print a second time.
        if (::write(ready[1], &answer, 1) != 1) ::_exit(2);
        // The platform object has to stay in scope, since destroying it gives up the lock. A
        // pending alarm is not inherited through fork, so the child waits here until it is killed.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    // The wait ends after 10 seconds, half of the alarm's 20, so a stuck child is reported as an
    // exception before SIGALRM can end the whole test program.
    pollfd wait{ready[0], POLLIN, 0};
    char answer = 0;
    const bool told = ::poll(&wait, 1, kReadyWaitMilliseconds) == 1 && ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    // A child that dies early closes the last write end: poll wakes on the hang-up, read returns 0
    // bytes and told is false. This works only because the parent has closed its own copy of that
    // end. The child is killed and reaped before the throw, so no holder is left behind.
    if (!told || answer != 'y') {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        throw std::runtime_error("the holder did not open the platform");
    }
    // The child is still running and holds the lock; the caller must kill it and reap it.
    return child;
}

class RunLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
        ::alarm(kAlarmSeconds);
    }
    // Cancels the alarm, which would otherwise go off during a later test in the same process.
    void TearDown() override { ::alarm(0); }
    LinuxPlatformFixture fixture;
};

TEST_F(RunLockTest, ASecondProcessIsRefusedWithTheHoldersIdUntilTheHolderIsKilled) {
    const pid_t holder = startHolder(fixture);
    std::string why;
    EXPECT_FALSE(fixture.open(why));
    EXPECT_EQ(why, busyLine(fixture.tree.lockFile(), holder));
    // Killed outright, the holder cannot release anything itself: the kernel does.
    ::kill(holder, SIGKILL);
    int status = 0;
    // kill only sends the signal. Waiting until the holder is gone ensures its descriptors are
    // closed before the lock is tried again.
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(fixture.open(why)) << why;
}

TEST_F(RunLockTest, ThePlatformHoldsTheLockForItsWholeLifeEvenInOneProcess) {
    // A refusal within one process needs a lock tied to the open file, as flock's are. An fcntl
    // record lock belongs to the process and would let the second open through.
    auto first = fixture.open();
    std::string why;
    EXPECT_FALSE(fixture.open(why));
    EXPECT_EQ(why, busyLine(fixture.tree.lockFile(), ::getpid()));
    first.reset();
    EXPECT_TRUE(fixture.open(why)) << why;
}

TEST_F(RunLockTest, ALockFileIsCreatedWithMode0600WhateverTheUmask) {
    // Umask 0 shows a creation mode that is too wide: asking for 0666 would still give 0600 under
    // 077, but 0666 under 0.
    for (const mode_t mask : {mode_t{077}, mode_t{0}}) {
        // Each pass must create the file anew; one left by the pass before would keep its old mode
        // and prove nothing.
        std::filesystem::remove(fixture.tree.lockFile());
        // The umask belongs to the whole process, so it is put back right after the open, before
        // an assertion can leave the test.
        const mode_t saved = ::umask(mask);
        auto platform = fixture.open();
        ::umask(saved);
        struct stat st {};
        // lstat does not follow links, so a symbolic link at this path would fail the regular-file
        // check.
        ASSERT_EQ(::lstat(fixture.tree.lockFile().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << mask;
    }
}

TEST_F(RunLockTest, ALockFileLeftByAnEarlierRunIsTakenAsItIs) {
    const std::string text = "left by an earlier run\n";
    testing::writeFileBytes(fixture.tree.lockFile(), 0, std::vector<std::uint8_t>(text.begin(), text.end()));
    // Sets the mode outright, so that it does not depend on the umask in force when the file was
    // written.
    ASSERT_EQ(::chmod(fixture.tree.lockFile().c_str(), 0600), 0);
    auto platform = fixture.open();
    struct stat st {};
    ASSERT_EQ(::stat(fixture.tree.lockFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Opening the lock file must not truncate it: the old text is still there while the platform
    // holds the lock.
    EXPECT_EQ(testing::readFileBytes(fixture.tree.lockFile(), 0, text.size()),
              std::vector<std::uint8_t>(text.begin(), text.end()));
}

// What may have been planted at the lock path, and the line that refuses it.
struct Planted {
    const char* name;
    void (*plant)(const std::string& path, const std::string& victim);
    // The refusal after the path; the test joins the two and compares the whole line.
    const char* tail;
};

const Planted kPlanted[] = {
    {"DanglingSymlink", [](const std::string& path, const std::string& victim) {
         // The target is never created here, so an open that followed the link with O_CREAT would
         // make it appear.
         std::filesystem::create_symlink(victim, path);
     }, " is a symbolic link, which vorlex does not follow; remove it and run vorlex again"},
    {"SymlinkToAFile", [](const std::string& path, const std::string& victim) {
         // Four bytes, the size the test expects to find again afterwards.
         testing::writeFileBytes(victim, 0, {'k', 'e', 'e', 'p'});
         std::filesystem::create_symlink(victim, path);
     }, " is a symbolic link, which vorlex does not follow; remove it and run vorlex again"},
    {"Directory", [](const std::string& path, const std::string&) { std::filesystem::create_directory(path); },
     " is a directory, not a lock file; remove it and run vorlex again"},
    {"Fifo", [](const std::string& path, const std::string&) {
         // Opening a FIFO for reading or writing alone can block until the other end is opened;
         // the alarm ends the test if that happens.
         if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
     }, " is a FIFO, not a lock file; remove it and run vorlex again"},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const Planted& planted, std::ostream* out) { *out << planted.name; }

class PlantedAtTheLockPath : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedAtTheLockPath, IsRefusedAndNothingBehindItIsTouched) {
    LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    const std::string path = fixture.tree.lockFile();
    const std::string victim = fixture.tree.directory() + "/victim";
    GetParam().plant(path, victim);
    // exists follows links, but victim is the target's own path. It is true only for
    // SymlinkToAFile; in the other rows the later check shows that no such file was created.
    const bool victimWasThere = std::filesystem::exists(victim);
    std::string why;
    ::alarm(kAlarmSeconds);
    EXPECT_FALSE(fixture.open(why));
    ::alarm(0);
    EXPECT_EQ(why, path + GetParam().tail);
    EXPECT_EQ(std::filesystem::exists(victim), victimWasThere);
    if (victimWasThere) {
        EXPECT_EQ(std::filesystem::file_size(victim), 4u);
        // The file behind the link was not locked either.
        std::string again;
        EXPECT_TRUE(RunLock::take(victim, again)) << again;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedAtTheLockPath, ::testing::ValuesIn(kPlanted),
                         [](const ::testing::TestParamInfo<Planted>& param) { return std::string(param.param.name); });

TEST(FlockHolder, FindsTheWholeFileLockOnThatFileAndNoOther) {
    // Only the last line matches device 08:02, inode 5000. The first is a POSIX lock on that file,
    // the second another inode, the third another device, and the one with "->" is a process still
    // waiting for the lock. Device numbers are hexadecimal, the inode decimal.
    const std::string locks =
        "1: POSIX  ADVISORY  WRITE 111 08:02:5000 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 222 08:02:4999 0 EOF\n"
        "3: FLOCK  ADVISORY  WRITE 333 fd:01:5000 0 EOF\n"
        "3: -> FLOCK  ADVISORY  WRITE 444 08:02:5000 0 EOF\n"
        "4: FLOCK  ADVISORY  WRITE 555 08:02:5000 0 EOF\n";
    EXPECT_EQ(flockHolder(locks, 0x08, 0x02, 5000), 555);
    EXPECT_EQ(flockHolder(locks, 0xfd, 0x01, 5000), 333);
    EXPECT_EQ(flockHolder(locks, 0x08, 0x02, 4998), std::nullopt);
    EXPECT_EQ(flockHolder("", 0x08, 0x02, 5000), std::nullopt);
}

}  // namespace
}  // namespace vorlex::linuxhw
