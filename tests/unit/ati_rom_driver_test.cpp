// The parallel flash driver's wiring tables, identification sequences and image check.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/run.h"
#include "ati/rom_driver.h"
#include "sim_harness.h"

namespace vorlex::test {
namespace {

// A ROM window that records every access and answers reads from a small map.
class RecordingWindow : public Window {
public:
    // Defaulted equality lets a whole log be compared at once, so direction, offset, value and
    // order must all match.
    struct Access {
        bool write;
        std::uint32_t offset;
        std::uint8_t value;
        bool operator==(const Access&) const = default;
    };
    // Offset 0 is tested before answerAt, and an offset that matches neither reads 0xFF, as erased
    // flash does. The log keeps the value handed back, so expected sequences must list it for
    // reads too.
    std::uint8_t read8(std::uint32_t offset) override {
        const std::uint8_t v = offset == 0 ? answer0 : (offset == answerAt ? answer1 : 0xFF);
        log.push_back({false, offset, v});
        return v;
    }
    void write8(std::uint32_t offset, std::uint8_t value) override { log.push_back({true, offset, value}); }
    std::uint32_t read32(std::uint32_t) override { return 0; }
    void write32(std::uint32_t, std::uint32_t) override {}
    std::uint32_t linearAddress() const override { return 0; }
    std::uint32_t size() const override { return 0x20000; }

    std::vector<Access> log;
    std::uint8_t answer0 = 0xBF, answer1 = 0xB5;
    std::uint32_t answerAt = 1;
};

class RomDriver : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so harness has to stay above run, which is
    // built on its platform.
    RomDriver() : harness(R"({ "cards": [] })"), run(harness.platform()) {}
    std::vector<RecordingWindow::Access> writes() const {
        std::vector<RecordingWindow::Access> w;
        for (const auto& a : window.log)
            if (a.write) w.push_back(a);
        return w;
    }
    ScratchDir dir;
    SimHarness harness;
    vorlex::Run run;
    RecordingWindow window;
};

TEST_F(RomDriver, StraightIdentificationSequence) {
    RomRemap(run, 0);
    // The first byte read becomes the low half of the id: 0xBF | 0xB5 << 8 = 0xB5BF.
    EXPECT_EQ(RomID(run, ByteView(&window)), 0xB5BF);
    // Three writes enter identification mode, two reads fetch the bytes, and three writes ending
    // in 0xF0 return the part to normal reading.
    const std::vector<RecordingWindow::Access> expected = {
        {true, 0x5555, 0xAA}, {true, 0x2AAA, 0x55}, {true, 0x5555, 0x90}, {false, 0x0000, 0xBF},
        {false, 0x0001, 0xB5}, {true, 0x5555, 0xAA}, {true, 0x2AAA, 0x55}, {true, 0x5555, 0xF0}};
    EXPECT_EQ(window.log, expected);
}

TEST_F(RomDriver, RemappedIdentificationSequence) {
    RomRemap(run, 1);
    window.answer0 = 0xD2;  // 0xAA as the remapped board shows it
    // Flash address 1 appears at window offset 0x0400 on the remapped board, so the second answer
    // has to wait there.
    window.answerAt = 0x0400;
    window.answer1 = 0x01;
    const WORD id = RomID(run, ByteView(&window));
    EXPECT_EQ(id & 0xFF, 0xAA);
    // Address and data are both translated: 0x5555 becomes 0x2DAA, 0x2AAA becomes 0xC255, and the
    // command 0x90 becomes 0x48.
    const std::vector<RecordingWindow::Access> expected = {
        {true, 0x2DAA, 0xD2}, {true, 0xC255, 0x2D}, {true, 0x2DAA, 0x48}, {false, 0x0000, 0xD2},
        {false, 0x0400, 0x01}, {true, 0x2DAA, 0xD2}, {true, 0xC255, 0x2D}, {true, 0x2DAA, 0x78}};
    EXPECT_EQ(window.log, expected);
}

TEST_F(RomDriver, RemapTablesAreInversesAndStraightComesBack) {
    RomRemap(run, 1);
    // Copied before the second call, so the loop shows that remapping twice gives the same tables
    // and does not compound.
    const AtiState first = run.ati;
    RomRemap(run, 1);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(run.ati.WrData[i], first.WrData[i]);
        EXPECT_EQ(run.ati.RdData[run.ati.WrData[i]], i);
    }
    std::vector<bool> seen(0x10000, false);
    for (DWORD a = 0; a < 0x10000; ++a) {
        const DWORD o = remappedOffset(run, a);
        // ASSERT, not EXPECT: a larger offset must end the test before it indexes past seen. With
        // 0x10000 distinct results below 0x10000, the mapping is a permutation.
        ASSERT_LT(o, 0x10000u);
        EXPECT_FALSE(seen[o]) << "two flash addresses on one window offset";
        seen[o] = true;
    }
    RomRemap(run, 0);
    for (DWORD a : {0x0u, 0x5555u, 0x2AAAu, 0xFFFFu}) EXPECT_EQ(remappedOffset(run, a), a);
    EXPECT_EQ(run.ati.WrData[0xF0], 0xF0);
}

TEST_F(RomDriver, InvertedIdentificationSendsComplements) {
    RomRemap(run, 0);
    window.answer0 = 0x00;
    RomID_invert(run, ByteView(&window));
    // Addresses are complemented in 16 bits and data in 8: 0x5555 goes out as 0xAAAA, 0x90 as
    // 0x6F. The reads of addresses 0 and 1 land on 0xFFFF and 0xFFFE, where the window answers
    // 0xFF.
    const std::vector<RecordingWindow::Access> expected = {
        {true, 0xAAAA, 0x55}, {true, 0xD555, 0xAA}, {true, 0xAAAA, 0x6F}, {false, 0xFFFF, 0xFF},
        {false, 0xFFFE, 0xFF}, {true, 0xAAAA, 0x55}, {true, 0xD555, 0xAA}, {true, 0xAAAA, 0x0F}};
    EXPECT_EQ(window.log, expected);
}

TEST_F(RomDriver, ImageCheckCodes) {
    auto image = [](std::uint8_t b0, std::uint8_t b1, std::uint8_t length, std::uint8_t last) {
        std::vector<BYTE> b(0x10000, 0);
        b[0] = b0;
        b[1] = b1;
        b[2] = length;
        // The length counts 512-byte blocks, so 0x40 puts the last byte at 0x7FFF. Zero is skipped
        // because the index would wrap below 0; lengths above 0x80 would overrun the buffer.
        if (length) b[length * 512u - 1] = last;
        return b;
    };
    // 0x55 + 0xAA + 0x40 = 0x13F: a last byte of 0xC1 makes the 8-bit sum of 32768 bytes 0.
    struct Case {
        std::vector<BYTE> data;
        // The images with a bad signature also have a nonzero sum, yet give 1 and 2, so the
        // signature is judged before the sum.
        DWORD code;
    } cases[] = {
        {image(0x55, 0xAA, 0x40, 0xC1), 0}, {image(0x54, 0xAA, 0x40, 0xC1), 1}, {image(0x55, 0xAB, 0x40, 0xC1), 2},
        {image(0x55, 0xAA, 0x00, 0x00), 3}, {image(0x55, 0xAA, 0x40, 0xC2), 4},
    };
    for (const Case& c : cases) EXPECT_EQ(RomFileCheck(c.data.data()), c.code);
    // Only the length's bytes count: a byte past 32 KiB changes nothing.
    std::vector<BYTE> past = image(0x55, 0xAA, 0x40, 0xC1);
    past[0x8000] = 7;
    EXPECT_EQ(RomFileCheck(past.data()), 0u);
}

TEST_F(RomDriver, PartLookupTakesTheFirstDefinition) {
    run.config.rominfo.assign(kMaxRoms, ROMINFO{});
    run.config.rominfo[0] = {0x3412, "FIRST", 0x10000, 0};
    run.config.rominfo[1] = {0x3412, "SECOND", 0x20000, 128};
    // Lookups depend on this count, and both entries share one id so that only their order can
    // decide.
    run.config.nrom = 2;
    EXPECT_STREQ(RomType(run, 0x3412), "FIRST");
    EXPECT_EQ(RomSize(run, 0x3412), 0x10000u);
    EXPECT_EQ(RomType(run, 0x1234), nullptr);
    EXPECT_EQ(RomSize(run, 0x1234), 0u);
    // The data pointer is null, so the call must return 0 on the unknown id before it uses the
    // image.
    EXPECT_EQ(RomProgram(run, ByteView(&window), nullptr, 0x10000, 0x1234, 0, 0), 0u);
    EXPECT_TRUE(window.log.empty()) << "an unknown part is never touched";
}

}  // namespace
}  // namespace vorlex::test
