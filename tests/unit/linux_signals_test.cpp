// The held signals: which of them ask the run to stop, read from the pending set while they
// stay blocked. Each row runs in a child process of its own, so the test's own signal mask
// is left alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/held_signals.h"

namespace vorlex::linuxhw {
namespace {

constexpr int kChildAnswered = 0x40;  // set in the exit code when the child got to its answers
constexpr int kStopBit = 0x1;
constexpr int kAnyBit = 0x2;
constexpr int kQuietBeforeBit = 0x4;

struct SignalRow {
    int signal;
    bool asksToStop;
};

class HeldSignal : public ::testing::TestWithParam<SignalRow> {};

// In the child: hold the signals, see nothing pending, send one to itself, and answer.
int answersInChild(int sig) {
    holdSignals();
    const bool quietBefore = !stopRequestPending() && !anyHeldSignalPending();
    kill(getpid(), sig);
    int code = kChildAnswered;
    if (quietBefore) code |= kQuietBeforeBit;
    if (stopRequestPending()) code |= kStopBit;
    if (anyHeldSignalPending()) code |= kAnyBit;
    return code;
}

TEST_P(HeldSignal, IsHeldAndTellsWhetherItAsksToStop) {
    const SignalRow row = GetParam();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(answersInChild(row.signal));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the signal was not held: the child ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    const int code = WEXITSTATUS(status);
    ASSERT_TRUE(code & kChildAnswered);
    EXPECT_TRUE(code & kQuietBeforeBit) << "a signal was pending before any was sent";
    EXPECT_EQ((code & kStopBit) != 0, row.asksToStop);
    EXPECT_TRUE(code & kAnyBit);
}

INSTANTIATE_TEST_SUITE_P(Signals, HeldSignal,
                         ::testing::Values(SignalRow{SIGINT, true}, SignalRow{SIGTERM, true}, SignalRow{SIGHUP, true},
                                           SignalRow{SIGQUIT, true}, SignalRow{SIGTSTP, false}),
                         [](const auto& p) { return std::string(sigabbrev_np(p.param.signal)); });

// A file-size limit (ulimit -f) meets a save or a backup as a full disk would: the write past
// it fails, so that the program removes its partial copy and says so, instead of SIGXFSZ
// ending the run with the copy left behind.
TEST(HeldSignals, AWritePastAFileSizeLimitFailsInsteadOfEndingTheRun) {
    constexpr rlim_t kLimitBytes = 1;
    char path[] = "/tmp/vorlex-file-size-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        holdSignals();
        const rlimit limit{kLimitBytes, kLimitBytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(0);
        const char bytes[] = {'a', 'b'};
        // Up to the limit the write goes through; the next byte fails.
        const bool cutShort = write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(kLimitBytes);
        const bool refused = write(fd, bytes, 1) < 0 && errno == EFBIG;
        _exit(cutShort && refused ? kChildAnswered : 0);
    }
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the write past the limit ended the child by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), kChildAnswered) << "the writes were not cut short at the limit";
}

}  // namespace
}  // namespace vorlex::linuxhw
