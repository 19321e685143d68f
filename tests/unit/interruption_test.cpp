// The safe points of a program command: a pending stop request ends the run there with its
// line and the interrupted status; without one nothing is printed and the command goes on.
#include <gtest/gtest.h>

#include "app/interruption.h"
#include "app/run.h"
#include "fake_platform.h"

namespace vorlex {
namespace {

struct SafePointRow {
    const char* name;
    void (*safePoint)(Run&);
    const char* line;
};

class SafePoint : public ::testing::TestWithParam<SafePointRow> {};

TEST_P(SafePoint, StopsOnlyWhenARequestIsPending) {
    const SafePointRow& row = GetParam();
    test::FakePlatform platform;
    vorlex::Run run(platform);

    row.safePoint(run);
    EXPECT_EQ(platform.console, "");

    platform.interruptRequested = true;
    int status = -1;
    try {
        row.safePoint(run);
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    EXPECT_EQ(status, kStatusInterrupted);
    EXPECT_EQ(platform.console, row.line);
}

INSTANTIATE_TEST_SUITE_P(
    Points, SafePoint,
    ::testing::Values(
        SafePointRow{"before_writing", stopIfInterruptedBeforeWriting,
                     "Interrupted: stopped before the flash ROM was erased or written; the card is as it was.\n"},
        SafePointRow{"after_writing", stopIfInterruptedAfterWriting,
                     "Interrupted: stopped after the flash ROM was written and verified.\n"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorlex
