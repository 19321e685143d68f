// The image file of a program command: only a regular file of at most 16 MiB is opened, and
// nothing at the name makes the open wait; what could not be taken is said on standard error
// with what stands at the name or the system's reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "app/file_problem.h"
#include "app/run.h"
#include "fake_platform.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

namespace fs = std::filesystem;

// Long enough for a slow sanitizer build; an open that waits on a FIFO never ends.
constexpr auto kOpenTimeLimit = std::chrono::seconds(10);

// What a refusal says on standard error.
std::string refusalLine(const ImageFile& file, const std::string& name) {
    test::FakePlatform platform;
    Run run(platform);
    ::testing::internal::CaptureStderr();
    file.explainRefusal(run, name.c_str());
    return ::testing::internal::GetCapturedStderr();
}

// A file of the given size that takes no room on the disk.
void makeSparseFile(const fs::path& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

TEST(ImageFile, ARegularFileIsReadFromItsStart) {
    test::ScratchDir dir;
    dir.write("new.rom", std::string("\x55\xAA\x01rest", 7));
    ImageFile file = ImageFile::open((dir.path() / "new.rom").c_str());
    ASSERT_NE(file.stream(), nullptr);
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file.stream()), 7u);
    EXPECT_EQ(std::string(bytes, 7), std::string("\x55\xAA\x01rest", 7));
}

TEST(ImageFile, AFifoIsRefusedWithoutWaitingForAWriter) {
    test::ScratchDir dir;
    const fs::path fifo = dir.path() / "new.rom";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    auto opening = std::async(std::launch::async, [&] { return ImageFile::open(fifo.c_str()); });
    if (opening.wait_for(kOpenTimeLimit) != std::future_status::ready) {
        // A writer lets the waiting open end, so the test can report instead of hanging.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        ADD_FAILURE() << "the open waited on the FIFO";
    }
    const ImageFile file = opening.get();
    EXPECT_EQ(file.stream(), nullptr);
    EXPECT_EQ(refusalLine(file, "new.rom"), "vorlex: \"new.rom\" is a FIFO, not a regular file: it was not read.\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

struct RefusalRow {
    const char* name;
    const char* line;  // with NAME for the name given
};

class ImageFileRefusal : public ::testing::TestWithParam<RefusalRow> {};

// What each name holds in the scratch directory.
std::string prepared(const test::ScratchDir& dir, const std::string& row) {
    if (row == "directory") {
        fs::create_directory(dir.path() / "adir");
        return (dir.path() / "adir").string();
    }
    if (row == "character_device") return "/dev/zero";
    if (row == "over_16_mib") {
        makeSparseFile(dir.path() / "big.rom", kMaxImageFileBytes + 1);
        return (dir.path() / "big.rom").string();
    }
    if (row == "link_to_a_directory") {
        fs::create_directory(dir.path() / "adir");
        fs::create_symlink("adir", dir.path() / "link.rom");
        return (dir.path() / "link.rom").string();
    }
    return (dir.path() / "missing.rom").string();
}

TEST_P(ImageFileRefusal, SaysWhatStandsAtTheName) {
    const RefusalRow& row = GetParam();
    test::ScratchDir dir;
    const std::string name = prepared(dir, row.name);
    const ImageFile file = ImageFile::open(name.c_str());
    EXPECT_EQ(file.stream(), nullptr);
    std::string expected = row.line;
    expected.replace(expected.find("NAME"), 4, name);
    EXPECT_EQ(refusalLine(file, name), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ImageFileRefusal,
    ::testing::Values(
        RefusalRow{"missing", "vorlex: \"NAME\" could not be opened: No such file or directory.\n"},
        RefusalRow{"directory", "vorlex: \"NAME\" is a directory, not a regular file: it was not read.\n"},
        RefusalRow{"link_to_a_directory", "vorlex: \"NAME\" is a directory, not a regular file: it was not read.\n"},
        RefusalRow{"character_device", "vorlex: \"NAME\" is a character device, not a regular file: it was not read.\n"},
        RefusalRow{"over_16_mib",
                   "vorlex: \"NAME\" is larger than 16 MiB, too large for a BIOS image file: it was not read.\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ImageFile, AFileOfExactly16MiBIsTaken) {
    test::ScratchDir dir;
    makeSparseFile(dir.path() / "whole.rom", kMaxImageFileBytes);
    const ImageFile file = ImageFile::open((dir.path() / "whole.rom").c_str());
    EXPECT_NE(file.stream(), nullptr);
}

TEST(ImageFile, TheStreamIsClosedWithTheHolderUnlessTaken) {
    test::ScratchDir dir;
    dir.write("new.rom", std::string("image"));
    std::FILE* taken = nullptr;
    {
        ImageFile file = ImageFile::open((dir.path() / "new.rom").c_str());
        ImageFile moved = std::move(file);
        EXPECT_EQ(file.stream(), nullptr);
        taken = moved.take();
        EXPECT_EQ(moved.stream(), nullptr);
    }
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(std::fgetc(taken), 'i');  // still open: the holder let it go
    std::fclose(taken);
}

}  // namespace
}  // namespace vorlex
