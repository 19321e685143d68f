// The files the program writes: nothing is written through a symbolic link or into what is
// not a regular file, the temporary file has a name nobody can guess beside the target and
// is gone once the file has its name, and every file ends up 0644, or 0600 where it is its
// owner's alone, whatever the umask.
#include "app/safe_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/run.h"
#include "fake_platform.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

namespace fs = std::filesystem;

// The content of the file that the planted links lead to; a write that went through a link would
// show as a difference from this text.
const std::string kVictimText = "not the program's to write\n";

// Sorted, because directory_iterator gives no fixed order. Comparing the whole list catches a
// leftover temporary file whatever its name is.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat, so a link would report its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits, so a comparison with 0644 also requires those to be clear.
mode_t permissions(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sets the umask for one scope.
class Umask {
public:
    // umask() returns the mask it replaces, which the destructor puts back. The mask belongs to
    // the whole process, so without that later tests would inherit it.
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    // A copy would restore the old mask a second time, possibly in the middle of another scope.
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

TEST(SafeWrite, APlantedSymbolicLinkIsRefusedAndItsTargetUntouched) {
    test::ScratchDir dir;
    dir.write("victim", kVictimText);
    fs::create_symlink("victim", dir.path() / "error.log");
    fs::create_symlink("created-elsewhere", dir.path() / "errorid.tmp");  // a link to nothing yet

    // The bare names resolve against the current directory, so these tests rely on the scratch
    // directory being the current one.
    for (const char* name : {"error.log", "errorid.tmp"}) {
        const WriteProblem problem = writeWholeFile(name, "Rom file data checksum error.\n");
        EXPECT_EQ(problem.refused, FileKind::SymbolicLink) << name;
        EXPECT_TRUE(fs::is_symlink(dir.path() / name)) << name;
    }
    EXPECT_EQ(dir.read("victim"), kVictimText);
    // Opening a dangling link for creation makes the file it names, so this name would appear if
    // the link had been followed.
    EXPECT_FALSE(fs::exists(dir.path() / "created-elsewhere")) << "the dangling link was followed";
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"error.log", "errorid.tmp", "victim"}))
        << "a temporary file was left behind";
}

TEST(SafeWrite, WhatIsNotARegularFileIsRefusedWithItsKindAndLeftAsItIs) {
    test::ScratchDir dir;
    dir.write("victim", kVictimText);
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0);
    // A reader, so that a write that wrongly opened the FIFO fails the test instead of hanging it.
    const int reader = ::open((dir.path() / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets the read end open at once although nobody has the FIFO open for writing.
    ASSERT_GE(reader, 0);
    fs::create_directory(dir.path() / "directory");
    fs::create_symlink("victim", dir.path() / "link");
    struct Case {
        std::string name;
        FileKind kind;
        const char* phrase;
    };
    std::vector<Case> cases = {
        {"fifo", FileKind::Fifo, "a FIFO"},
        {"directory", FileKind::Directory, "a directory"},
        {"link", FileKind::SymbolicLink, "a symbolic link"},
    };
    // The system's null device is only looked at: a program that wrote it would replace the
    // machine's. A node of the same device in the scratch directory (where one may be made)
    // is written to.
    EXPECT_EQ(checkWriteTarget("/dev/null").refused, FileKind::CharacterDevice);
    // Making a device node needs privileges, so a failure here drops this case and does not fail
    // the test.
    const bool nodeMade = ::mknod((dir.path() / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (nodeMade) cases.push_back({"null", FileKind::CharacterDevice, "a character device"});
    for (const Case& c : cases) {
        // The check alone, the open and the one-call write must all give the same refusal, and a
        // refused open must leave no stream to write to.
        EXPECT_EQ(checkWriteTarget(c.name).refused, c.kind) << c.name;
        EXPECT_STREQ(fileKindPhrase(c.kind), c.phrase);
        ReplacementFile file;
        EXPECT_FALSE(file.open(c.name)) << c.name;
        EXPECT_EQ(file.problem().refused, c.kind) << c.name;
        EXPECT_EQ(file.stream(), nullptr);
        EXPECT_EQ(writeWholeFile(c.name, "PASS\n").refused, c.kind) << c.name;
    }
    char byte = 0;
    // A read from an empty FIFO gives 0 without a writer and -1 with one still attached; a
    // positive count means that a byte arrived.
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO was written to";
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(dir.path() / "fifo"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "directory"));
    if (nodeMade) {
        EXPECT_TRUE(fs::is_character_file(dir.path() / "null")) << "the device node was replaced";
    }
    EXPECT_EQ(dir.read("victim"), kVictimText);
    std::vector<std::string> expected{"directory", "fifo", "link", "victim"};
    // Index 3 puts "null" between "link" and "victim", the sorted order that entries() returns.
    if (nodeMade) expected.insert(expected.begin() + 3, "null");
    EXPECT_EQ(entries(dir.path()), expected);
}

TEST(SafeWrite, NothingOrARegularFileMayBeWritten) {
    test::ScratchDir dir;
    dir.write("there", "old\n");
    EXPECT_FALSE(checkWriteTarget("there").any());
    EXPECT_FALSE(checkWriteTarget("not-there").any());
    EXPECT_EQ(checkWriteTarget("").error, ENOENT) << "no name is no file";
    // "there" is a regular file, so a path that goes through it as a directory fails with ENOTDIR.
    EXPECT_EQ(checkWriteTarget("there/inside").error, ENOTDIR);
}

// Every user may read a file, or its owner alone where it is told so, whatever the umask and
// whatever mode an earlier file of that name had; written whole or through a ReplacementFile.
TEST(SafeWrite, FilesAre0644Or0600ForTheirOwnerAloneWhateverTheUmask) {
    struct Readers {
        FileReaders readers;
        mode_t mode;
    };
    for (const Readers r : {Readers{FileReaders::Everyone, 0644}, Readers{FileReaders::OwnerOnly, 0600}}) {
        for (const mode_t mask : {mode_t{077}, mode_t{0}, mode_t{022}}) {
            test::ScratchDir dir;
            const Umask scoped(mask);
            dir.write("earlier", "old\n");
            fs::permissions(dir.path() / "earlier", r.mode == 0644 ? fs::perms::owner_read | fs::perms::owner_write
                                                                   : fs::perms(0666));
            ASSERT_FALSE(writeWholeFile("new", "PASS\n", r.readers).any());
            ASSERT_FALSE(writeWholeFile("earlier", "0FL01\n", r.readers).any());
            ReplacementFile streamed;
            ASSERT_TRUE(streamed.open("streamed"));
            streamed.setReaders(r.readers);
            std::fputs("saved\n", streamed.stream());
            ASSERT_TRUE(streamed.commit());
            for (const char* name : {"new", "earlier", "streamed"})
                EXPECT_EQ(permissions(dir.path() / name), r.mode) << name << ", umask " << std::oct << mask;
            EXPECT_EQ(dir.read("new"), "PASS\n");
            EXPECT_EQ(dir.read("earlier"), "0FL01\n");
            EXPECT_EQ(dir.read("streamed"), "saved\n");
        }
    }
}

TEST(SafeWrite, TheTemporaryNameCannotBeGuessedAndStandsBesideTheTarget) {
    test::ScratchDir dir;
    fs::create_directory(dir.path() / "backups");
    // The fixed name an earlier version used, planted as a link: it plays no part now.
    dir.write("victim", kVictimText);
    // A relative link target is resolved from the link's own directory, so "../victim" leads from
    // backups to the victim file.
    fs::create_symlink("../victim", dir.path() / "backups" / "card.rom.vorlex-part");

    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        ReplacementFile file;
        ASSERT_TRUE(file.open("backups/card.rom"));
        const fs::path temporary = file.temporaryName();
        EXPECT_EQ(temporary.parent_path(), "backups") << "not in the target's directory";
        const std::string leaf = temporary.filename().string();
        // rfind with position 0 is a prefix test: it gives 0 when the leaf starts with the
        // target's name and a dot, and npos otherwise.
        ASSERT_EQ(leaf.rfind("card.rom.", 0), 0u) << leaf;
        const std::string random = leaf.substr(std::string("card.rom.").size());
        EXPECT_EQ(random.size(), 11u) << leaf;
        // npos means that no character falls outside the digits and lower-case letters.
        EXPECT_EQ(random.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << leaf;
        // symlink_status does not follow links, so a link to a regular file would fail here.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temporary)));
        // Nobody else reads a copy that is not complete.
        EXPECT_EQ(permissions(temporary), 0600u);
        // The set drops duplicates, so a repeated name would leave fewer than eight entries after
        // the loop.
        seen.insert(leaf);
        EXPECT_TRUE(file.discard());
        EXPECT_FALSE(fs::exists(temporary));
    }
    EXPECT_EQ(seen.size(), 8u) << "a temporary name came twice";
    EXPECT_EQ(dir.read("victim"), kVictimText);
}

TEST(SafeWrite, CommitGivesTheNameAndLeavesNoTemporaryFile) {
    test::ScratchDir dir;
    dir.write("card.rom", "earlier backup");
    ReplacementFile file;
    ASSERT_TRUE(file.open("card.rom"));
    // Copied now, because temporaryName() is empty after the commit and the path is still needed
    // to check that the file is gone.
    const std::string temporary = file.temporaryName();
    ASSERT_EQ(std::fputs("the new copy", file.stream()), 1);
    EXPECT_EQ(dir.read("card.rom"), "earlier backup") << "written in place before the commit";
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(dir.read("card.rom"), "the new copy");
    EXPECT_FALSE(fs::exists(dir.path() / temporary));
    EXPECT_TRUE(file.temporaryName().empty());
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"card.rom"});
}

TEST(SafeWrite, ADiscardedFileLeavesTheEarlierOneAsItWas) {
    test::ScratchDir dir;
    dir.write("card.rom", "earlier backup");
    {
        ReplacementFile file;
        ASSERT_TRUE(file.open("card.rom"));
        std::fputs("half a copy", file.stream());
        EXPECT_TRUE(file.discard());
    }
    {
        // The destructor runs at the end of this scope and must remove the temporary file without
        // touching the target, as discard() does above.
        ReplacementFile dropped;  // neither committed nor discarded
        ASSERT_TRUE(dropped.open("card.rom"));
        std::fputs("half a copy", dropped.stream());
    }
    EXPECT_EQ(dir.read("card.rom"), "earlier backup");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"card.rom"});
}

TEST(SafeWrite, ALinkPlantedWhileTheFileIsWrittenIsRefusedAtTheCommit) {
    test::ScratchDir dir;
    dir.write("victim", kVictimText);
    ReplacementFile file;
    ASSERT_TRUE(file.open("card.rom"));
    std::fputs("the copy", file.stream());
    // The name was free when open() looked at it, so the link can be noticed only if commit()
    // looks again.
    fs::create_symlink("victim", dir.path() / "card.rom");
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.problem().refused, FileKind::SymbolicLink);
    // A failed commit still leaves the object to be discarded; the list below shows that the
    // temporary file is gone afterwards.
    EXPECT_TRUE(file.discard());
    EXPECT_EQ(dir.read("victim"), kVictimText);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"card.rom", "victim"}));
}

TEST(SafeWrite, AHardLinkIsReplacedNotWrittenThrough) {
    test::ScratchDir dir;
    dir.write("victim", kVictimText);
    // A hard link is a regular file to lstat, so the kind check lets it pass. Both names share one
    // inode, and writing in place would change the victim; replacing the name gives error.log a
    // new inode and leaves the old one alone.
    fs::create_hard_link(dir.path() / "victim", dir.path() / "error.log");
    ASSERT_FALSE(writeWholeFile("error.log", "Rom file data checksum error.\n").any());
    EXPECT_EQ(dir.read("victim"), kVictimText);
    EXPECT_EQ(dir.read("error.log"), "Rom file data checksum error.\n");
}

TEST(SafeWrite, AFullDiskFailsTheWriteAndKeepsTheEarlierFile) {
    test::ScratchDir dir;
    dir.write("card.rom", "earlier backup");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Lowers the soft limit alone, so the saved value can be set again without privileges. The
    // 0x10000 bytes written below exceed 4096, which makes the write fail part way as a full disk
    // would.
    limited.rlim_cur = 4096;
    // Passing the limit raises SIGXFSZ, which ends the process by default; with the signal ignored
    // the write fails with EFBIG instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const WriteProblem problem = writeWholeFile("card.rom", std::string(0x10000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and signal handling belong to the whole process, so both are restored before any
    // expectation can fail and print.
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(problem.error, EFBIG);
    EXPECT_EQ(dir.read("card.rom"), "earlier backup");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"card.rom"});
}

TEST(SafeWrite, TheProblemIsNamedInOneLineOnStandardError) {
    test::FakePlatform platform;
    vorlex::Run run(platform);
    // A marker text: a message sent to the platform's console would change it.
    platform.console = "unchanged";
    struct Case {
        WriteProblem problem;
        const char* line;
    };
    WriteProblem fifo;
    fifo.refused = FileKind::Fifo;
    WriteProblem device;
    device.refused = FileKind::CharacterDevice;
    WriteProblem denied;
    denied.error = EACCES;
    // The refused kinds share one sentence and differ in the phrase for the kind, an error number
    // gives the system's text for it, and an empty problem prints nothing.
    const Case cases[] = {
        {fifo, "vorlex: \"save.rom\" is a FIFO, not a regular file: it was left as it is and nothing was written to it.\n"},
        {device, "vorlex: \"save.rom\" is a character device, not a regular file: it was left as it is and nothing was written to it.\n"},
        {denied, "vorlex: \"save.rom\" could not be written: Permission denied.\n"},
        {WriteProblem{}, ""},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        reportWriteProblem(run, "save.rom", c.problem);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    }
    EXPECT_EQ(platform.console, "unchanged") << "standard output changed";
}

}  // namespace
}  // namespace vorlex
