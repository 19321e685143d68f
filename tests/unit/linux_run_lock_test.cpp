// One run at a time: the lock the Linux platform takes before it reads anything, held by
// real processes, in a directory only root may change, and the lock file opened as root may
// safely open it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "fake_pci_tree.h"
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

// A missing directory is made 0700 and the lock file in it 0600, both the effective user's,
// exactly, whatever the umask narrows.
TEST_F(RunLockTest, AMissingDirectoryIsMade0700AndTheLockFile0600WhateverTheUmask) {
    for (const mode_t mask : {mode_t{077}, mode_t{0}, mode_t{0777}}) {
        std::filesystem::remove_all(fixture.tree.lockDirectory());
        const mode_t saved = ::umask(mask);
        auto platform = fixture.open();
        ::umask(saved);
        struct stat st {};
        ASSERT_EQ(::lstat(fixture.tree.lockDirectory().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "umask " << std::oct << mask;
        ASSERT_EQ(::lstat(fixture.tree.lockFile().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << std::oct << mask;
    }
}

// Only the directory's last name is made: where its parent is missing (a system without
// /run) nothing is made and the line says what to make.
TEST_F(RunLockTest, WithoutTheParentNothingIsMadeAndTheLineSaysWhatToMake) {
    const std::string parent = fixture.tree.directory() + "/run";
    auto options = fixture.options();
    options.lockDirectory = parent + "/vorlex";
    std::string why;
    EXPECT_FALSE(LinuxPlatform::open(options, why));
    EXPECT_EQ(why, "cannot make " + parent + "/vorlex (No such file or directory), the directory of the lock that "
                   "keeps two vorlex runs from working on the cards at once; make " + parent +
                   " first (root's, not writable by other users, as mkdir -m 755 makes it) and run vorlex again");
    EXPECT_FALSE(std::filesystem::exists(parent));
}

// The lock's directory as a run leaves it, before anything is planted in it.
void makeLockDirectory(const LinuxPlatformFixture& fixture) {
    std::filesystem::create_directory(fixture.tree.lockDirectory());
    if (::chmod(fixture.tree.lockDirectory().c_str(), 0700) != 0) throw std::runtime_error("chmod failed");
}

TEST_F(RunLockTest, ALockFileLeftByAnEarlierRunIsTakenAsItIs) {
    makeLockDirectory(fixture);
    const std::string text = "left by an earlier run\n";
    testing::writeFileBytes(fixture.tree.lockFile(), 0, std::vector<std::uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(::chmod(fixture.tree.lockFile().c_str(), 0600), 0);
    auto platform = fixture.open();
    struct stat st {};
    ASSERT_EQ(::stat(fixture.tree.lockFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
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
    makeLockDirectory(fixture);
    GetParam().plant(path, victim);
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
        const int fd = ::open(victim.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedAtTheLockPath, ::testing::ValuesIn(kPlanted),
                         [](const ::testing::TestParamInfo<Planted>& param) { return std::string(param.param.name); });

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// What may stand in the lock directory's place, as another user could leave it where they
// may write, and the line that refuses it. A symbolic link is refused even to a directory
// that would be sound.
struct LockPlace {
    const char* name;
    bool needsRoot;  // giving a file away takes root
    void (*make)(const std::string& directory, const std::string& elsewhere);
    std::string (*line)(const std::string& directory);
};

const std::string kRisk = ", who could remove vorlex's run lock and let two runs flash at once";

void makeDirectoryWithMode(const std::string& path, mode_t mode) {
    std::filesystem::create_directory(path);
    if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod failed");
}

std::string writableLine(const std::string& directory, const char* mode) {
    return directory + " can be written by other users (mode " + mode + ")" + kRisk + "; chmod 700 " + directory +
           " and run vorlex again";
}

std::string linkLine(const std::string& directory) {
    return directory + " is a symbolic link, which vorlex does not follow to the directory of its run lock; remove it "
                       "(vorlex makes the directory itself) and run vorlex again";
}

const LockPlace kLockPlaces[] = {
    {"OwnedByAnotherUser", true,
     [](const std::string& d, const std::string&) {
         makeDirectoryWithMode(d, 0700);
         if (::chown(d.c_str(), kNobody, kNogroup) != 0) throw std::runtime_error("chown failed");
     },
     [](const std::string& d) {
         return d + " belongs to user 65534, not to user 0 whom vorlex runs as" + kRisk +
                "; remove it (vorlex makes the directory itself) and run vorlex again";
     }},
    {"WritableByEveryone", false, [](const std::string& d, const std::string&) { makeDirectoryWithMode(d, 0777); },
     [](const std::string& d) { return writableLine(d, "0777"); }},
    // What /run/lock is: the sticky bit keeps others from removing the files of others, but
    // not their own, nor from holding one they made first.
    {"StickyAndWritableByEveryone", false,
     [](const std::string& d, const std::string&) { makeDirectoryWithMode(d, 01777); },
     [](const std::string& d) { return writableLine(d, "1777"); }},
    {"WritableByTheGroup", false, [](const std::string& d, const std::string&) { makeDirectoryWithMode(d, 0770); },
     [](const std::string& d) { return writableLine(d, "0770"); }},
    {"SymbolicLinkToADirectory", false,
     [](const std::string& d, const std::string& elsewhere) {
         makeDirectoryWithMode(elsewhere, 0700);
         std::filesystem::create_directory_symlink(elsewhere, d);
     },
     linkLine},
    {"DanglingSymbolicLink", false,
     [](const std::string& d, const std::string& elsewhere) { std::filesystem::create_directory_symlink(elsewhere, d); },
     linkLine},
    {"RegularFile", false,
     [](const std::string& d, const std::string&) { testing::writeFileBytes(d, 0, {'x'}); },
     [](const std::string& d) {
         return d + " is a regular file, not the directory of vorlex's run lock; remove it (vorlex makes the "
                    "directory itself) and run vorlex again";
     }},
};

void PrintTo(const LockPlace& place, std::ostream* out) { *out << place.name; }

class InTheLockDirectorysPlace : public ::testing::TestWithParam<LockPlace> {};

// Refused with its line before any lock file is made, and left as it was.
TEST_P(InTheLockDirectorysPlace, IsRefusedAndLeftAsItWas) {
    if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "giving a directory to another user takes root";
    LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    const std::string directory = fixture.tree.lockDirectory();
    const std::string elsewhere = fixture.tree.directory() + "/elsewhere";
    GetParam().make(directory, elsewhere);
    struct stat before {};
    ASSERT_EQ(::lstat(directory.c_str(), &before), 0);
    std::string why;
    ::alarm(kAlarmSeconds);
    EXPECT_FALSE(fixture.open(why));
    ::alarm(0);
    EXPECT_EQ(why, GetParam().line(directory));
    struct stat after {};
    ASSERT_EQ(::lstat(directory.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_FALSE(std::filesystem::exists(fixture.tree.lockFile())) << "a lock file was made in it";
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/vorlex.lock")) << "a lock file was made behind the link";
}

INSTANTIATE_TEST_SUITE_P(Cases, InTheLockDirectorysPlace, ::testing::ValuesIn(kLockPlaces),
                         [](const ::testing::TestParamInfo<LockPlace>& param) { return std::string(param.param.name); });

// The directory above the lock's: one that others may write without the sticky bit, or that
// another user owns, would let them rename the lock's directory aside, so that the next run
// makes a new one; a sticky one (as /tmp) keeps what is not theirs in place.
TEST(RunLockParent, OnlyAParentNoOtherUserCanChangeIsAccepted) {
    struct Case {
        mode_t mode;
        uid_t owner;
        bool accepted;
    };
    const Case cases[] = {{0755, 0, true}, {01777, 0, true}, {0777, 0, false}, {0775, 0, false}, {0755, kNobody, false}};
    for (const Case& c : cases) {
        if (c.owner != 0 && ::geteuid() != 0) continue;  // giving a directory away takes root
        LinuxPlatformFixture fixture;
        fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
        const std::string parent = fixture.tree.directory() + "/run";
        makeDirectoryWithMode(parent, c.mode);
        if (c.owner != 0) {
            ASSERT_EQ(::chown(parent.c_str(), c.owner, kNogroup), 0);
        }
        auto options = fixture.options();
        options.lockDirectory = parent + "/vorlex";
        std::string why;
        ::alarm(kAlarmSeconds);
        const bool opened = LinuxPlatform::open(options, why) != nullptr;
        ::alarm(0);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
        EXPECT_EQ(opened, c.accepted) << mode << " owner " << c.owner << ": " << why;
        if (!c.accepted) {
            EXPECT_EQ(why, parent + ", which holds " + parent + "/vorlex, can be changed by other users (owner " +
                               std::to_string(c.owner) + ", mode " + mode +
                               "), who could move the directory of vorlex's run lock aside and let two runs flash "
                               "at once; make it root's and not writable by others, then run vorlex again");
        }
    }
}

// Another user can neither remove, rename nor open the lock file a run holds, nor put a file
// beside it: the directory is root's alone. The tree above it is opened to every user here,
// so that only the lock's own directory stands in the way.
TEST(RunLockAgainstOtherUsers, AnotherUserCannotRemoveReplaceOrHoldTheLockFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user takes root";
    LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    ASSERT_EQ(::chmod(fixture.tree.directory().c_str(), 0755), 0);
    auto holder = fixture.open();
    const std::string lockFile = fixture.tree.lockFile();
    struct stat held {};
    ASSERT_EQ(::stat(lockFile.c_str(), &held), 0);

    // Each attempt's errno (0: it worked), written by a child that is the user nobody.
    constexpr int kAttempts = 4;
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        std::array<int, kAttempts> errors{};
        errors.fill(-1);
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0) {
            const auto attempt = [](bool worked) { return worked ? 0 : errno; };
            errors[0] = attempt(::unlink(lockFile.c_str()) == 0);
            errors[1] = attempt(::rename(lockFile.c_str(), (lockFile + ".moved").c_str()) == 0);
            errors[2] = attempt(::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC) >= 0);
            errors[3] = attempt(::open((fixture.tree.lockDirectory() + "/planted").c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644) >= 0);
        }
        const ssize_t put = ::write(report[1], errors.data(), sizeof errors);
        ::_exit(put == static_cast<ssize_t>(sizeof errors) ? 0 : 1);
    }
    ::close(report[1]);
    std::array<int, kAttempts> errors{};
    const ssize_t got = ::read(report[0], errors.data(), sizeof errors);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof errors));
    const char* const what[kAttempts] = {"remove", "rename", "open", "put a file beside"};
    for (int i = 0; i < kAttempts; ++i) EXPECT_EQ(errors[i], EACCES) << what[i] << " the lock file as nobody";

    struct stat still {};
    ASSERT_EQ(::stat(lockFile.c_str(), &still), 0);
    EXPECT_EQ(still.st_ino, held.st_ino);
    std::string why;
    EXPECT_FALSE(fixture.open(why));
    EXPECT_EQ(why, busyLine(lockFile, ::getpid()));
}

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
