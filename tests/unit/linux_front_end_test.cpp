// The Linux platform passes the program's backup and progress calls on to the executable's
// front end with its own time: the time of day for the backup's name, the monotonic clock for
// the progress line; and a progress line comes off the screen before standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "front_end/backup_file.h"
#include "front_end/flash_front_end.h"
#include "linux_platform_fixture.h"
#include "image_builder.h"
#include "sim_harness.h"

namespace vorlex::linuxhw {
namespace {

constexpr std::uint64_t kClockNs = 7'250'000'000;  // the fake monotonic clock: 7.25 s

std::uint64_t fakeClock() { return kClockNs; }

class FixedPart final : public PartReader {
public:
    explicit FixedPart(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool readWholePart(std::vector<std::uint8_t>& bytes) override {
        ++reads;
        bytes = bytes_;
        return true;
    }
    int reads = 0;

private:
    std::vector<std::uint8_t> bytes_;
};

struct Recorded final : FlashFrontEnd {
    bool keepBackup(const PartToBackUp& part, std::time_t when, std::string&) override {
        utc = when;
        std::vector<std::uint8_t> bytes;
        part.reader->readWholePart(bytes);
        size = bytes.size();
        return true;
    }
    void flashProgress(FlashActivity activity, std::uint32_t d, std::uint32_t t, std::uint64_t now) override {
        last = activity;
        done = d;
        total = t;
        micros = now;
        ++progressCalls;
    }
    void beforeOutput() override { ++outputs; }
    int calls() const { return progressCalls; }
    std::time_t utc = 0;
    std::size_t size = 0;
    FlashActivity last = FlashActivity::Finished;
    std::uint32_t done = 0, total = 0;
    std::uint64_t micros = 0;
    int outputs = 0;
    int progressCalls = 0;
};

std::uint64_t movingClockNs = 0;
std::uint64_t movingClock() { return movingClockNs; }

TEST(LinuxFrontEnd, CallsGoToTheFrontEndWithTheTimeOfDayAndTheMonotonicClock) {
    testing::LinuxPlatformFixture fixture;
    Recorded front;
    auto options = fixture.options();
    options.frontEnd = &front;
    options.clock = fakeClock;
    std::string why;
    auto platform = LinuxPlatform::open(options, why);
    ASSERT_TRUE(platform) << why;
    FixedPart part(std::vector<std::uint8_t>(0x10000, 0x5A));
    PartToBackUp backup{1, 0, 0x1002, 0x5157, &part};
    const std::time_t before = std::time(nullptr);
    EXPECT_TRUE(platform->keepBackup(backup, why));
    EXPECT_GE(front.utc, before);
    EXPECT_LE(front.utc, std::time(nullptr));
    EXPECT_EQ(front.size, 0x10000u);
    platform->flashProgress(FlashActivity::Programming, 512, 0x10000);
    EXPECT_EQ(front.last, FlashActivity::Programming);
    EXPECT_EQ(front.done, 512u);
    EXPECT_EQ(front.total, 0x10000u);
    EXPECT_EQ(front.micros, kClockNs / 1000);
    platform->consoleWrite("text");
    EXPECT_EQ(front.outputs, 1);
}

// While an erase is under way the program only polls: its reads of the refresh toggle and of
// the tick count draw the erase again, at most ten times a second; once the erase has ended,
// or the part is being programmed, they draw nothing.
TEST(LinuxFrontEnd, AnEraseIsDrawnAgainFromTheWaitsWhileThePartErases) {
    testing::LinuxPlatformFixture fixture;
    Recorded front;
    auto options = fixture.options();
    options.frontEnd = &front;
    options.clock = movingClock;
    movingClockNs = 1'000'000'000;
    std::string why;
    auto platform = LinuxPlatform::open(options, why);
    ASSERT_TRUE(platform) << why;
    constexpr std::uint16_t kRefreshTogglePort = 0x61;
    constexpr std::uint64_t kMs = 1'000'000;
    platform->flashProgress(FlashActivity::Erasing, 0, 0x20000);
    ASSERT_EQ(front.calls(), 1);
    movingClockNs += 50 * kMs;
    platform->in8(kRefreshTogglePort);
    platform->biosTicks();
    EXPECT_EQ(front.calls(), 1) << "drawn again before a tenth of a second had passed";
    movingClockNs += 60 * kMs;
    platform->in8(kRefreshTogglePort);
    ASSERT_EQ(front.calls(), 2);
    EXPECT_EQ(front.last, FlashActivity::Erasing);
    EXPECT_EQ(front.done, 0u);
    EXPECT_EQ(front.total, 0x20000u);
    EXPECT_EQ(front.micros, movingClockNs / 1000);
    movingClockNs += 100 * kMs;
    platform->biosTicks();
    EXPECT_EQ(front.calls(), 3);
    platform->flashProgress(FlashActivity::Erasing, 0x20000, 0x20000);
    platform->flashProgress(FlashActivity::Programming, 0, 0x10000);
    const int drawn = front.calls();
    movingClockNs += 500 * kMs;
    platform->in8(kRefreshTogglePort);
    platform->biosTicks();
    EXPECT_EQ(front.calls(), drawn);
    EXPECT_EQ(front.last, FlashActivity::Programming);
}

TEST(LinuxFrontEnd, WithoutAFrontEndNoBackupIsReadAndNothingIsShown) {
    testing::LinuxPlatformFixture fixture;
    auto platform = fixture.open();
    FixedPart part(std::vector<std::uint8_t>(16, 0));
    PartToBackUp backup{1, 0, 0x1002, 0x5157, &part};
    std::string why;
    EXPECT_TRUE(platform->keepBackup(backup, why));
    EXPECT_EQ(part.reads, 0);  // no bus cycle for a backup nobody keeps
}

constexpr std::time_t kChristmasEve = 1798132560;  // 2026-12-24 17:16:00 UTC
const char* const kBackupName = "01-00-10025157-20261224T171600Z.rom";

TEST(LinuxFrontEnd, TheBackupFileIsTheWholePartUnderItsNameAndNeverReplacesAnother) {
    const test::ScratchDir dir;
    TerminalFrontEnd front((dir.path() / "backups").string(), false);
    std::vector<std::uint8_t> bytes(0x20000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    FixedPart part(bytes);
    const PartToBackUp backup{0x01, 0x00, 0x1002, 0x5157, &part};
    std::string why;
    ASSERT_TRUE(front.keepBackup(backup, kChristmasEve, why)) << why;
    const auto first = dir.path() / "backups/01-00-10025157-20261224T171600Z.rom";
    ASSERT_TRUE(std::filesystem::exists(first));
    EXPECT_EQ(test::readFile(first), bytes);
    EXPECT_EQ(std::filesystem::status(first).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0600));
    // A second backup in the same second keeps the first as it is.
    ASSERT_TRUE(front.keepBackup(backup, kChristmasEve, why)) << why;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "backups/01-00-10025157-20261224T171600Z-1.rom"));
    EXPECT_EQ(test::readFile(first), bytes);
}

mode_t permissions(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("nothing at " + path.string());
    return info.st_mode & 07777;
}

// Sets the umask for one scope.
class Umask {
public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

// What is missing is made: the backup directory 0700, the parents on the way 0755, the
// backup 0600, each exactly, whatever the umask and however the directory is written.
TEST(BackupDirectory, MissingOnesAreMadeTheBackupDirectory0700ItsParents0755) {
    for (const char* given : {"made/on/backups", "made/on/backups/", "made//on/./backups"}) {
        for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0777}}) {
            const test::ScratchDir dir;
            FixedPart part(std::vector<std::uint8_t>(0x100, 0xA5));
            const PartToBackUp backup{0x01, 0x00, 0x1002, 0x5157, &part};
            std::string why;
            std::optional<std::string> path;
            {
                const Umask scoped(mask);
                path = writeBackupFile(given, backup, kChristmasEve, why);
            }
            ASSERT_TRUE(path) << given << ": " << why;
            char umaskText[8];
            std::snprintf(umaskText, sizeof umaskText, "%04o", static_cast<unsigned>(mask));
            const std::string what = std::string(given) + ", umask " + umaskText;
            EXPECT_EQ(permissions(dir.path() / "made"), 0755u) << what;
            EXPECT_EQ(permissions(dir.path() / "made/on"), 0755u) << what;
            EXPECT_EQ(permissions(dir.path() / "made/on/backups"), 0700u) << what;
            EXPECT_EQ(permissions(dir.path() / "made/on/backups" / kBackupName), 0600u) << what;
            EXPECT_EQ(backupDirectoryExposure(given), "") << what;
        }
    }
}

// A directory that is there keeps its mode, whatever it is, and whatever a link to it; the
// backup goes into it all the same, and a directory other users can read is named.
TEST(BackupDirectory, OneThatIsThereKeepsItsModeAndIsNamedWhenOthersCanReadIt) {
    struct Case {
        mode_t mode;
        bool othersRead;
    };
    for (const Case c : {Case{0700, false}, Case{0711, false}, Case{0555, true}, Case{0750, true},
                         Case{0755, true}, Case{0777, true}, Case{01777, true}}) {
        for (const bool throughLink : {false, true}) {
            const test::ScratchDir dir;
            const std::filesystem::path real = dir.path() / "real";
            std::filesystem::create_directory(real);
            ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
            if (throughLink) std::filesystem::create_directory_symlink("real", dir.path() / "link");
            const std::string given = throughLink ? "link" : "real";
            FixedPart part(std::vector<std::uint8_t>(0x100, 0xA5));
            const PartToBackUp backup{0x01, 0x00, 0x1002, 0x5157, &part};
            std::string why;
            const auto path = writeBackupFile(given, backup, kChristmasEve, why);
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
            const std::string what = given + " " + mode;
            ASSERT_TRUE(path) << what << ": " << why;
            EXPECT_EQ(permissions(real), c.mode) << what;
            EXPECT_EQ(permissions(real / kBackupName), 0600u) << what;
            EXPECT_EQ(backupDirectoryExposure(given),
                      c.othersRead ? "the backup directory " + given + " can be read by other users (mode " + mode +
                                         "), and the backups hold the whole part, the HDCP kilobyte of the cards "
                                         "that have one included: chmod 700 " + given + " keeps them to its owner"
                                   : std::string())
                << what;
        }
    }
}

}  // namespace
}  // namespace vorlex::linuxhw
