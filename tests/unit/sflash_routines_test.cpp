// The serial flash write and write-disable routines against the catalogue's parts behind
// the simulated controller: what ends up in the part, what each routine returns, and that
// seprom_cntl2 holds its entry value after every return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ati/sflash.h"
#include "seprom_bench.h"

namespace vorlex {
namespace {

using testing::BenchPart;
using testing::SepromBench;

constexpr std::uint32_t kOperationBits = 0x00FFFFFF;
constexpr std::uint8_t kStatusWriteEnabled = 0x02;
constexpr std::uint8_t kStatusBlockProtect = 0x0C;

std::vector<std::uint8_t> pattern(std::uint32_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> data(size);
    for (std::uint32_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 37 + seed) ^ (i >> 8));
    return data;
}

struct RoutineCase {
    const char* name;  // part and routine
    const char* part;
    SFWriteRoutine write;
    SFWriteDisableRoutine disable;
    bool erases;
    const char* busyForever;  // what the routine returns when the part never leaves busy
};

const RoutineCase kRoutineCases[] = {
    {"AT25F512_ATMEL", "AT25F512", SFWriteATMEL, SFWriteDisableATMEL, true,
     "timeout 1: poll rom idle after write enable"},
    {"AT25F1024_ATMEL", "AT25F1024", SFWriteATMEL, SFWriteDisableATMEL, true,
     "timeout 1: poll rom idle after write enable"},
    {"M25P05_ST", "M25P05", SFWriteST, SFWriteDisableST, true, "timeout 1: poll rom idle after write enable"},
    {"PM25LV512_PMC", "PM25LV512", SFWritePMC, SFWriteDisableST, true,
     "timeout 1: poll rom idle after write enable"},
    {"PM25LV010_PMC", "PM25LV010", SFWritePMC, SFWriteDisableST, true,
     "timeout 1: poll rom idle after write enable"},
    // Powered up protected, and a busy part takes no status write.
    {"SST25VF512_SST", "SST25VF512", SFWriteSST, SFWriteDisableSST, true,
     "error: cannot disable block protection"},
    // A busy part takes no write enable.
    {"ICE25P05_ISSI", "ICE25P05", SFWriteISSI, SFWriteDisableISSI, false, "cannot set write enable"},
};

std::string caseName(const ::testing::TestParamInfo<RoutineCase>& p) { return p.param.name; }

class SerialWriteRoutineTest : public ::testing::TestWithParam<RoutineCase> {};

TEST_P(SerialWriteRoutineTest, ProgramsTheWholeImageOverOldContentsAndDisablesWriting) {
    const RoutineCase& c = GetParam();
    const std::uint32_t size = sim::findPart(c.part)->size;
    SepromBench bench({c.part, pattern(size, 0x11)});
    const std::vector<std::uint8_t> image = pattern(size, 0xC4);

    EXPECT_EQ(c.write(bench.run(), bench.reg(), bench.rom(), image.data(), size), nullptr);
    EXPECT_EQ(bench.contents(), image);
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
    EXPECT_EQ(bench.cntl1() & kOperationBits, 0u);  // read mode
    EXPECT_EQ(c.disable(bench.run(), bench.reg(), bench.rom()), nullptr);
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
    EXPECT_EQ(bench.partStatus() & kStatusWriteEnabled, 0);
}

TEST_P(SerialWriteRoutineTest, PartialLengthLeavesTheRestErasedOrUntouched) {
    const RoutineCase& c = GetParam();
    const std::uint32_t size = sim::findPart(c.part)->size;
    const std::vector<std::uint8_t> old = pattern(size, 0x5E);
    SepromBench bench({c.part, old});
    std::vector<std::uint8_t> image = pattern(size, 0x21);
    const std::uint32_t len = size / 2;

    EXPECT_EQ(c.write(bench.run(), bench.reg(), bench.rom(), image.data(), len), nullptr);
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint8_t expected = i < len ? image[i] : (c.erases ? 0xFF : old[i]);
        ASSERT_EQ(bench.contents()[i], expected) << "offset " << i;
    }
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
}

TEST_P(SerialWriteRoutineTest, StuckByteEndsWithWriteErrorOrDataNotErased) {
    const RoutineCase& c = GetParam();
    const std::uint32_t size = sim::findPart(c.part)->size;
    constexpr std::uint32_t kStuck = 0x1234;
    std::vector<std::uint8_t> old(size, 0xFF);
    old[kStuck] = 0x00;  // stays 0 whatever is done
    SepromBench bench({c.part, old, false, {"stuck:0x1234"}});
    const std::vector<std::uint8_t> image = pattern(size, 0x77);

    const char* message = c.write(bench.run(), bench.reg(), bench.rom(), image.data(), size);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, c.erases ? "data not erased" : "write error at 4660");
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
}

TEST_P(SerialWriteRoutineTest, PageWrongOnceIsWrittenAgainWithoutAMessage) {
    const RoutineCase& c = GetParam();
    const std::uint32_t size = sim::findPart(c.part)->size;
    SepromBench bench({c.part, {}, false, {"flaky-page:0x4000"}});
    const std::vector<std::uint8_t> image = pattern(size, 0x3A);

    EXPECT_EQ(c.write(bench.run(), bench.reg(), bench.rom(), image.data(), size), nullptr);
    EXPECT_EQ(bench.contents(), image);
}

TEST_P(SerialWriteRoutineTest, BusyForeverPartTimesOutAndKeepsTheInstructionRegister) {
    const RoutineCase& c = GetParam();
    const std::uint32_t size = sim::findPart(c.part)->size;
    SepromBench bench({c.part, pattern(size, 1), false, {"busy-forever"}});
    const std::vector<std::uint8_t> image = pattern(size, 2);

    const char* message = c.write(bench.run(), bench.reg(), bench.rom(), image.data(), size);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, c.busyForever);
    EXPECT_EQ(bench.contents(), pattern(size, 1));
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
    // The latch never came on, so write disable finds it clear.
    EXPECT_EQ(c.disable(bench.run(), bench.reg(), bench.rom()), nullptr);
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
    EXPECT_EQ(bench.cntl1() & kOperationBits, 0u);
}

INSTANTIATE_TEST_SUITE_P(Parts, SerialWriteRoutineTest, ::testing::ValuesIn(kRoutineCases), caseName);

// Parts with their block protection set: only the SST routine clears it.
struct LockedCase {
    const char* name;
    const char* part;
    SFWriteRoutine write;
    const char* message;  // null: written
};

class SerialLockedPartTest : public ::testing::TestWithParam<LockedCase> {};

TEST_P(SerialLockedPartTest, LockedPartIsRefusedOrUnprotected) {
    const LockedCase& c = GetParam();
    const std::uint32_t size = sim::findPart(c.part)->size;
    const std::vector<std::uint8_t> old = pattern(size, 0x42);
    SepromBench bench({c.part, old, true});
    const std::vector<std::uint8_t> image = pattern(size, 0x99);

    const char* message = c.write(bench.run(), bench.reg(), bench.rom(), image.data(), size);
    if (c.message) {
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message, c.message);
        EXPECT_EQ(bench.contents(), old);
    } else {
        EXPECT_EQ(message, nullptr);
        EXPECT_EQ(bench.contents(), image);
        EXPECT_EQ(bench.partStatus() & kStatusBlockProtect, 0);
    }
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, SerialLockedPartTest,
    ::testing::Values(LockedCase{"AT25F512_ATMEL", "AT25F512", SFWriteATMEL, "data not erased"},
                      LockedCase{"M25P05_ST", "M25P05", SFWriteST, "data not erased"},
                      LockedCase{"PM25LV010_PMC", "PM25LV010", SFWritePMC, "data not erased"},
                      LockedCase{"SST25VF512_SST", "SST25VF512", SFWriteSST, nullptr},
                      LockedCase{"ICE25P05_ISSI", "ICE25P05", SFWriteISSI, "write error at 0"}),
    [](const ::testing::TestParamInfo<LockedCase>& p) { return std::string(p.param.name); });

TEST(SerialWriteSst, UnprotectSequenceOnlyWhenBlockProtectionIsSet) {
    // The SST25VF512 powers up protected: EWSR then WRSR with status 0.
    SepromBench bench({"SST25VF512"});
    const std::vector<std::uint8_t> image = pattern(0x10000, 5);
    ASSERT_EQ(SFWriteSST(bench.run(), bench.reg(), bench.rom(), image.data(), 0x10000), nullptr);
    EXPECT_EQ(bench.tap().count(0x50), 1);
    EXPECT_EQ(bench.tap().count(0x01), 1);
    // Now unprotected: a second write skips the sequence.
    bench.tap().clear();
    ASSERT_EQ(SFWriteSST(bench.run(), bench.reg(), bench.rom(), image.data(), 0x10000), nullptr);
    EXPECT_EQ(bench.tap().count(0x50), 0);
    EXPECT_EQ(bench.tap().count(0x01), 0);
    EXPECT_EQ(bench.tap().count(0x60), 1);
}

// Each byte's write enable starts with a clearing kick. In read mode that kick is a program
// frame of 0x00 at offset 0, which the part takes whenever its write latch is set; the
// default routine sends it before every byte, the fast mode never.
TEST(SerialWriteSst, ProgramFramesOfEachModeAndTheClearingKick) {
    constexpr std::uint32_t kLength = 0x400;
    constexpr std::uint8_t kPageProgram = 0x02;
    const std::vector<std::uint8_t> image = pattern(kLength, 11);
    for (const bool fastMode : {false, true}) {
        SCOPED_TRACE(fastMode ? "fast" : "default");
        SepromBench bench({"SST25VF512"});
        bench.setFastMode(fastMode);
        ASSERT_EQ(SFWriteSST(bench.run(), bench.reg(), bench.rom(), image.data(), kLength), nullptr);
        int imageBytes = 0;
        int clearingKicks = 0;
        for (const auto& frame : bench.tap().frames()) {
            if (frame.empty() || frame[0] != kPageProgram) continue;
            ASSERT_EQ(frame.size(), 5u);
            const std::uint32_t address = static_cast<std::uint32_t>(frame[1]) << 16 | frame[2] << 8 | frame[3];
            if (address == 0 && frame[4] == 0) ++clearingKicks;
            else if (address < kLength && frame[4] == image[address]) ++imageBytes;
            else ADD_FAILURE() << "program frame at " << address;
        }
        EXPECT_EQ(imageBytes, static_cast<int>(kLength));
        EXPECT_EQ(clearingKicks, fastMode ? 0 : static_cast<int>(kLength));
        EXPECT_EQ(std::vector<std::uint8_t>(bench.contents().begin(), bench.contents().begin() + kLength), image);
    }
}

TEST(SerialWriteIssi, WriteEnableOnlyWhenTheLatchIsClear) {
    // The ICE25P05 keeps its write latch across page programs until write disable.
    SepromBench bench({"ICE25P05"});
    const std::vector<std::uint8_t> image = pattern(0x10000, 9);
    ASSERT_EQ(SFWriteISSI(bench.run(), bench.reg(), bench.rom(), image.data(), 0x10000), nullptr);
    EXPECT_EQ(bench.tap().count(0x06), 1);
    bench.tap().clear();
    ASSERT_EQ(SFWriteISSI(bench.run(), bench.reg(), bench.rom(), image.data(), 0x10000), nullptr);
    EXPECT_EQ(bench.tap().count(0x06), 0);  // latch already set
    EXPECT_EQ(bench.tap().count(0x02), 256);
    ASSERT_EQ(SFWriteDisableISSI(bench.run(), bench.reg(), bench.rom()), nullptr);
    EXPECT_EQ(bench.partStatus() & kStatusWriteEnabled, 0);
}

// A part that does not take read status 0x05 leaves the data line floating: every status
// bit reads 1, so writing looks enabled for good.
class SerialWriteDisableTimeout : public ::testing::TestWithParam<SFWriteDisableRoutine> {};

TEST_P(SerialWriteDisableTimeout, GivesUpAfterAboutASecond) {
    SepromBench bench({"SST45LF010"});
    const std::uint32_t startTicks = bench.machine().biosTicks();
    const char* message = GetParam()(bench.run(), bench.reg(), bench.rom());
    const std::uint32_t ticks = bench.machine().biosTicks() - startTicks;
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "READ_STATUS 2 not responding");
    EXPECT_GE(ticks, 18u);  // 91 clock units at 18.2 ticks a second
    EXPECT_LE(ticks, 20u);
    EXPECT_GT(bench.tap().count(0x04), 1000);  // write disable was sent again and again
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
}

INSTANTIATE_TEST_SUITE_P(Routines, SerialWriteDisableTimeout,
                         ::testing::Values(SFWriteDisableISSI, SFWriteDisableSST, SFWriteDisableATMEL,
                                           SFWriteDisableST));

}  // namespace
}  // namespace vorlex

namespace vorlex {
namespace {

TEST(SerialWriteSstEraseHangs, EraseWaitGivesUpAfterAboutTenSeconds) {
    SepromBench bench({"SST25VF512", std::vector<std::uint8_t>(0x10000, 0x5A), false, {"erase-hangs"}});
    const std::vector<std::uint8_t> image(0x10000, 0x00);
    const std::uint32_t startTicks = bench.machine().biosTicks();
    const char* message = SFWriteSST(bench.run(), bench.reg(), bench.rom(), image.data(), 0x10000);
    const std::uint32_t ticks = bench.machine().biosTicks() - startTicks;
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "timeout: poll rom idle after bulk erase");
    EXPECT_GE(ticks, 182u);  // 910 clock units at 91 a second, 18.2 ticks a second
    EXPECT_LE(ticks, 185u);
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
}

}  // namespace
}  // namespace vorlex
