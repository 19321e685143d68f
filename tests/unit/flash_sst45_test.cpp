// SST45LF010 and its own instruction set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash_test_bench.h"

namespace vorlex::sim {
namespace {

using testing::PartBench;
using Bytes = std::vector<std::uint8_t>;

// The status byte reads 0x01 when the part is idle and 0x00 while an erase or program runs, so the
// set bit means ready, not busy.
constexpr std::uint8_t kReady = 0x01;
// The part takes this only whole: the FramesThatAreNotExactlyTheCommandDoNothing cases change the
// 0xD0 or drop the last byte, and nothing is erased.
const Bytes kErase = {0x60, 0x00, 0x00, 0x00, 0xD0, 0x00};

// Opcode, 24-bit address high byte first, datum, trailer: programFrame(0x31234, 0x5A) gives 10 03
// 12 34 5A 00. A nonzero trailer makes a frame the part must drop.
Bytes programFrame(std::uint32_t a, std::uint8_t datum, std::uint8_t trailer = 0x00) {
    return {0x10, static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
            static_cast<std::uint8_t>(a), datum, trailer};
}

// Fills the whole 0x20000-byte part with a pattern that is mostly not 0xFF, so an erase shows.
// Address 0x10 holds 0x30, so a 0x00 wrongly programmed there shows too.
Bytes image() {
    Bytes b(0x20000);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 3);
    return b;
}

std::uint8_t readByte(PartBench& bench, std::uint32_t a) {
    return bench.frame({0x03, static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
                        static_cast<std::uint8_t>(a)}, 1)[0];
}

TEST(Sst45lf010, EraseFrameErasesTheChipWhileTheStatusStreamShowsBusyThenReady) {
    PartBench bench("SST45LF010", image());
    bench.frame({0x06});  // write enable is taken and changes nothing
    bench.frame(kErase);
    EXPECT_NE(bench.trace().find("erase 0 SST45LF010\n"), std::string::npos);
    EXPECT_EQ(bench.part().chipErases(), 1u);

    // One frame, chip select held low: the status byte again and again.
    SerialFlash& s = bench.serial();
    s.setPins(true, false, false);
    spiTransferByte(s, 0x9F);
    EXPECT_EQ(spiTransferByte(s, 0), 0x00);
    // Stops one microsecond short of the 70 ms erase time, so that the next step of 1 us lands
    // exactly on its end.
    bench.advanceUs(70'000 - 1);
    EXPECT_EQ(spiTransferByte(s, 0), 0x00);
    bench.advanceUs(1);
    // The byte already in the shift register was taken at the byte boundary, while busy.
    EXPECT_EQ(spiTransferByte(s, 0), 0x00);
    // This byte is the first one loaded after the erase ended, so it is the first to show ready.
    EXPECT_EQ(spiTransferByte(s, 0), kReady);
    s.setPins(false, false, false);
    EXPECT_EQ(bench.contents(), Bytes(0x20000, 0xFF));
}

TEST(Sst45lf010, ByteProgramNeedsNoWriteEnableAndTakesFourteenMicroseconds) {
    PartBench bench("SST45LF010");
    bench.frame(programFrame(0x31234, 0x5A));  // address bits above the part are ignored
    EXPECT_EQ(bench.frame({0x9F}, 1)[0], 0x00);
    EXPECT_EQ(bench.serial().readThroughRomInterface(0x11234), 0xFF);
    // Sent before the 14 us are over, so it must be dropped, not queued: 0x11235 still reads 0xFF
    // below and the count of programmed bytes stays at 1.
    bench.frame(programFrame(0x11235, 0x00));  // busy: not taken
    bench.advanceUs(14);
    EXPECT_EQ(bench.frame({0x9F}, 1)[0], kReady);
    EXPECT_EQ(readByte(bench, 0x11234), 0x5A);
    EXPECT_EQ(readByte(bench, 0x11235), 0xFF);
    EXPECT_EQ(bench.part().bytesProgrammed(), 1u);

    // Bits only go from 1 to 0.
    bench.frame(programFrame(0x11234, 0xA5));
    bench.advanceUs(14);
    // 0x5A and 0xA5 have no set bit in common, so programming one over the other leaves 0x5A &
    // 0xA5 = 0x00.
    EXPECT_EQ(readByte(bench, 0x11234), 0x00);
}

TEST(Sst45lf010, FramesThatAreNotExactlyTheCommandDoNothing) {
    PartBench bench("SST45LF010", image());
    const std::vector<Bytes> wrong = {
        programFrame(0x10, 0x00, 0x01),               // wrong trailer
        {0x10, 0x00, 0x00, 0x10, 0x00},               // trailer missing
        {0x10, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00},   // a byte too many
        {0x60, 0x00, 0x00, 0x00, 0xD1, 0x00},         // wrong confirmation
        {0x60, 0x00, 0x00, 0x00, 0xD0},               // erase without its last byte
        {0xC7}, {0x62},                               // other makers' erases
        {0x02, 0x00, 0x00, 0x10, 0x00},               // a page program
    };
    for (const Bytes& frame : wrong) {
        bench.frame(frame);
        // Longer than the 70 ms erase, so a frame taken by mistake would have finished and changed
        // the contents, and no busy time carries over to the next frame.
        bench.advanceUs(100'000);
    }
    EXPECT_EQ(bench.contents(), image());
    EXPECT_EQ(bench.part().chipErases(), 0u);
    EXPECT_EQ(bench.part().bytesProgrammed(), 0u);
}

TEST(Sst45lf010, IdentifiesOnlyToRes) {
    PartBench bench("SST45LF010");
    // The answer repeats after two bytes: 0xBF, 0x42, then 0xBF again.
    EXPECT_EQ(bench.frame({0xAB, 0, 0, 0}, 3), (Bytes{0xBF, 0x42, 0xBF}));
    EXPECT_EQ(bench.frame({0x15}, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(bench.frame({0x90, 0, 0, 0}, 2), (Bytes{0xFF, 0xFF}));
}

TEST(Sst45lf010, LockedPartRefusesProgramAndErase) {
    PartBench bench("SST45LF010", image(), /*locked=*/true);
    bench.frame(kErase);
    bench.frame(programFrame(0, 0x00));
    // Ready straight away, with no time advanced: a refused command starts no busy period.
    EXPECT_EQ(bench.frame({0x9F}, 1)[0], kReady);
    EXPECT_EQ(bench.contents(), image());
    EXPECT_EQ(bench.part().chipErases(), 0u);
}

TEST(Sst45lf010, Faults) {
    PartBench hangs("SST45LF010", image(), false, {"erase-hangs"});
    hangs.frame(kErase);
    // 3,000 seconds against a normal 70 ms, and the status must still read busy.
    hangs.advanceUs(3'000'000'000ULL);
    EXPECT_EQ(hangs.frame({0x9F}, 1)[0], 0x00);

    PartBench busy("SST45LF010", image(), false, {"busy-forever"});
    // Busy with no command sent before it; the identification below then goes unanswered and reads
    // 0xFF.
    EXPECT_EQ(busy.frame({0x9F}, 2), (Bytes{0x00, 0x00}));
    EXPECT_EQ(busy.frame({0xAB, 0, 0, 0}, 1), Bytes{0xFF});

    PartBench flaky("SST45LF010", {}, false, {"flaky-page:0x4000", "stuck:0x4001"});
    flaky.frame(programFrame(0x4001, 0x00));
    flaky.advanceUs(14);
    flaky.frame(programFrame(0x4002, 0x00));
    flaky.advanceUs(14);
    EXPECT_EQ(readByte(flaky, 0x4001), 0x00);  // wrong once: the stuck 0xFF inverted
    EXPECT_EQ(readByte(flaky, 0x4001), 0xFF);
    // The neighbour took its program and reads correctly the first time, since the single wrong
    // answer came earlier.
    EXPECT_EQ(readByte(flaky, 0x4002), 0x00);
}

}  // namespace
}  // namespace vorlex::sim
