// The SPI parts of the common instruction set, at bit level.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "flash_test_bench.h"

namespace vorlex::sim {
namespace {

using testing::PartBench;
using Bytes = std::vector<std::uint8_t>;

// Clocks instruction frames through the pins of serial flash parts and checks what they store,
// what their status byte says and when they become ready. The SerialPart tests run once for each
// row of kSerialParts; the others take a single part for its own rules or an injected fault. A
// change to the cells follows one path: protection off where needed, WREN in a frame of its own,
// the program or erase frame, a step of the bench clock, then reads. A busy part answers only the
// status read, so reading the cells before that clock step gives 0xFF.
constexpr std::uint8_t WREN = 0x06;
constexpr std::uint8_t WRDI = 0x04;
constexpr std::uint8_t RDSR = 0x05;
constexpr std::uint8_t WRSR = 0x01;
constexpr std::uint8_t EWSR = 0x50;
constexpr std::uint8_t READ = 0x03;
constexpr std::uint8_t PAGE_PROGRAM = 0x02;
constexpr std::uint8_t AAI = 0xAF;
constexpr std::uint8_t kBusy = 0x01;
constexpr std::uint8_t kLatch = 0x02;
constexpr std::uint8_t kProtect = 0x0C;

Bytes pattern(std::size_t size) {
    Bytes b(size);
    // Adding the block number makes neighbouring 256-byte blocks differ: byte 0 is 0x00 and byte
    // 0x100 is 0x01. Without it a read that is off by 256 would go unnoticed.
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
    return b;
}

struct SerialCase {
    const char* name;
    std::uint32_t size;
    std::uint32_t page;  // 1: byte program
    std::uint8_t eraseOpcode;
    std::uint64_t eraseUs;
    // A program takes pageUs plus byteUs for each byte: four bytes need 4 * 60 = 240 on AT25F512
    // and a flat 3000 on M25P05.
    std::uint64_t pageUs;  // per program operation
    std::uint64_t byteUs;  // per byte programmed
    // True if the write latch stays set after a program or erase. The program test also takes it
    // to mean that new bytes replace the old ones.
    bool keepsLatch;
};

void PrintTo(const SerialCase& c, std::ostream* out) { *out << c.name; }

const std::vector<SerialCase> kSerialParts = {
    {"AT25F512", 0x10000, 128, 0x62, 2'000'000, 0, 60, false},
    {"AT25F1024", 0x20000, 256, 0x62, 2'000'000, 0, 20, false},
    {"M25P05", 0x10000, 128, 0xC7, 2'000'000, 3000, 0, false},
    {"M25P10", 0x20000, 128, 0xC7, 2'000'000, 3000, 0, false},
    {"SST25VF512", 0x10000, 1, 0x60, 70'000, 0, 14, false},
    {"PM25LV512", 0x10000, 256, 0xC7, 40'000, 2000, 0, false},
    {"PM25LV010", 0x20000, 256, 0xC7, 40'000, 2000, 0, false},
    {"ICE25P05", 0x10000, 256, 0xC7, 40'000, 2000, 0, true},
};

// SST25VF512 powers up protected; the others start unprotected.
void unprotect(PartBench& bench) {
    if (bench.part().spec().name != "SST25VF512") return;
    // EWSR has to be the frame right before WRSR; even a status read between them voids it.
    bench.frame({EWSR});
    bench.frame({WRSR, 0x00});
}

Bytes address(std::uint32_t a) {
    // Highest byte first, as the parts expect: 0x301234 becomes 30 12 34.
    return {static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)};
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes readBack(PartBench& bench, std::uint32_t at, std::size_t count) {
    // This is a full READ frame on the pins, so it has side effects: it ends AAI mode on
    // SST25VF512.
    return bench.frame(cat({READ}, address(at)), count);
}

class SerialPart : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialPart, ChipEraseTakesOnlyItsOwnOpcodeAfterWriteEnable) {
    const SerialCase& c = GetParam();
    PartBench bench(c.name, pattern(c.size));
    unprotect(bench);
    bench.frame({c.eraseOpcode});  // no write latch: refused
    EXPECT_EQ(bench.readStatus() & kBusy, 0);
    bench.frame({WREN});
    EXPECT_EQ(bench.readStatus() & (kLatch | kBusy), kLatch);
    // Runs with the latch set, so only the wrong opcode can be the cause of a refusal. The latch
    // must survive these frames for the erase below to start.
    for (std::uint8_t other : Bytes{0x60, 0x62, 0xC7})
        if (other != c.eraseOpcode) bench.frame({other});
    EXPECT_EQ(bench.readStatus() & (kLatch | kBusy), kLatch);
    EXPECT_EQ(bench.part().chipErases(), 0u);

    bench.frame({c.eraseOpcode});
    EXPECT_NE(bench.trace().find("erase 0 " + std::string(c.name) + "\n"), std::string::npos);
    EXPECT_EQ(bench.part().chipErases(), 1u);
    // The two steps bracket the end of the erase to the microsecond.
    bench.advanceUs(c.eraseUs - 1);
    EXPECT_EQ(bench.readStatus() & kBusy, kBusy);
    bench.advanceUs(1);
    // Compares the whole byte, so the protection bits have to be clear as well.
    EXPECT_EQ(bench.readStatus(), c.keepsLatch ? kLatch : 0);
    EXPECT_EQ(bench.contents(), Bytes(c.size, 0xFF));
    EXPECT_EQ(readBack(bench, 0x1000, 2), (Bytes{0xFF, 0xFF}));
}

TEST_P(SerialPart, ProgramAndsIntoTheCellsWrapsWithinThePageAndTakesItsTime) {
    const SerialCase& c = GetParam();
    if (c.page == 1) GTEST_SKIP() << "byte-programmed part";
    PartBench bench(c.name, Bytes(c.size, 0x55));
    // With 128-byte pages this is 0x17E. The first two bytes go to 0x17E and 0x17F, the other two
    // wrap to 0x100 and 0x101 instead of running on to 0x180.
    const std::uint32_t start = 3 * c.page - 2;  // two bytes before the end of page 2
    bench.frame({WREN});
    bench.frame(cat(cat({PAGE_PROGRAM}, address(start)), {0x0F, 0xF0, 0x3C, 0xC3}));
    const std::uint64_t time = c.pageUs + 4 * c.byteUs;
    bench.advanceUs(time - 1);
    EXPECT_EQ(bench.readStatus() & kBusy, kBusy);
    EXPECT_EQ(readBack(bench, start, 1), Bytes{0xFF});  // READ is not taken while busy
    bench.advanceUs(1);
    EXPECT_EQ(bench.readStatus(), c.keepsLatch ? kLatch : 0);
    const bool replaces = c.keepsLatch;  // ICE25P05 writes over the old bytes
    // Programming can only clear bits, so most parts store the new byte ANDed with the old: 0x0F
    // over 0x55 gives 0x05, and 0xF0 gives 0x50.
    const auto expect = [&](std::uint8_t v) { return replaces ? v : static_cast<std::uint8_t>(v & 0x55); };
    EXPECT_EQ(readBack(bench, start, 2), (Bytes{expect(0x0F), expect(0xF0)}));
    EXPECT_EQ(readBack(bench, 2 * c.page, 3), (Bytes{expect(0x3C), expect(0xC3), 0x55}));
    EXPECT_EQ(readBack(bench, 3 * c.page, 1), Bytes{0x55});  // the next page is untouched
    EXPECT_EQ(bench.part().bytesProgrammed(), 4u);
}

TEST_P(SerialPart, ProgramWithoutTheWriteLatchOrUnderProtectionIsRefused) {
    const SerialCase& c = GetParam();
    PartBench bench(c.name, {}, /*locked=*/true);
    EXPECT_EQ(bench.readStatus() & kProtect, kProtect);
    // One data byte only, so that the byte-programmed SST25VF512 can take the same frame as the
    // others.
    const Bytes program = cat(cat({PAGE_PROGRAM}, address(0x40)), {0x00});
    bench.frame({WREN});
    bench.frame(program);
    // Sent with WREN already given, so protection is the reason for both refusals.
    bench.frame({c.eraseOpcode});
    EXPECT_EQ(bench.readStatus() & kBusy, 0);

    // Protection off; then a program without write enable.
    if (bench.part().spec().name == "SST25VF512") {
        // SST25VF512 does not accept WREN as leave to write the status register, and the other
        // parts are given WREN here.
        bench.frame({EWSR});
    } else {
        bench.frame({WREN});
    }
    bench.frame({WRSR, 0x00});
    bench.advanceUs(5000);  // the status write cycle of the M25P parts
    EXPECT_EQ(bench.readStatus() & kProtect, 0);
    // An earlier WREN may have left the latch set, as ICE25P05 keeps it. Clearing it makes the
    // missing latch the one reason for the next refusal.
    bench.frame({WRDI});
    bench.frame(program);
    EXPECT_EQ(bench.readStatus() & kBusy, 0);
    EXPECT_EQ(bench.part().bytesProgrammed(), 0u);
    EXPECT_EQ(bench.part().chipErases(), 0u);
    EXPECT_EQ(bench.contents(), Bytes(c.size, 0xFF));

    // The same frame now works, which shows that the refusals above did not come from the frame
    // itself. The wait exceeds the longest one-byte program in the table, 3000 microseconds.
    bench.frame({WREN});
    bench.frame(program);
    bench.advanceUs(10'000);
    EXPECT_EQ(readBack(bench, 0x40, 1), Bytes{0x00});
}

TEST_P(SerialPart, ReadIgnoresAddressBitsAboveThePartAndWrapsAtTheTop) {
    const SerialCase& c = GetParam();
    const Bytes image = pattern(c.size);
    PartBench bench(c.name, image);
    // The NVIDIA programs put 0x30 in the top address byte.
    EXPECT_EQ(readBack(bench, 0x300000 + 0x1234, 2), (Bytes{image[0x1234], image[0x1235]}));
    // The part counts on from its last address to 0 within one frame.
    EXPECT_EQ(readBack(bench, c.size - 1, 3), (Bytes{image[c.size - 1], image[0], image[1]}));
    // The ROM interface must drop the high address bits just as the pins do.
    EXPECT_EQ(bench.serial().readThroughRomInterface(0x1234 + c.size), image[0x1234]);
}

TEST_P(SerialPart, WhileBusyOnlyTheStatusReadIsTaken) {
    const SerialCase& c = GetParam();
    PartBench bench(c.name, pattern(c.size));
    unprotect(bench);
    bench.frame({WREN});
    bench.frame({c.eraseOpcode});
    // The erase has already cleared the latch on most parts, so if this WREN were taken the status
    // below would read 0x03 instead of 0x01. ICE25P05 shows 0x03 either way.
    bench.frame({WREN});
    EXPECT_EQ(bench.frame({0xAB, 0, 0, 0}, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(bench.serial().readThroughRomInterface(0), 0xFF);
    // RDSR streams the status byte again and again in one frame.
    const std::uint8_t busy = c.keepsLatch ? kBusy | kLatch : kBusy;
    EXPECT_EQ(bench.frame({RDSR}, 3), (Bytes{busy, busy, busy}));
    bench.advanceUs(c.eraseUs);
    EXPECT_EQ(bench.readStatus() & kLatch, c.keepsLatch ? kLatch : 0);
}

TEST_P(SerialPart, StatusReadHeldSelectedFollowsThePartFromBusyToReady) {
    const SerialCase& c = GetParam();
    PartBench bench(c.name, pattern(c.size));
    unprotect(bench);
    bench.frame({WREN});
    bench.frame({c.eraseOpcode});
    // Works the pins directly, because the part has to stay selected while the clock moves on.
    SerialFlash& s = bench.serial();
    s.setPins(true, false, false);
    spiTransferByte(s, RDSR);
    const std::uint8_t latch = c.keepsLatch ? kLatch : 0;
    EXPECT_EQ(spiTransferByte(s, 0), kBusy | latch);
    bench.advanceUs(c.eraseUs);
    // Each status byte is taken at its byte boundary: the one already loaded still shows
    // busy, the next one the part as it is now, without a new instruction.
    EXPECT_EQ(spiTransferByte(s, 0), kBusy | latch);
    EXPECT_EQ(spiTransferByte(s, 0), latch);
    s.setPins(false, false, false);
    EXPECT_EQ(readBack(bench, 0, 1), Bytes{0xFF}) << "the part is erased and takes READ again";
}

TEST_P(SerialPart, InstructionsTakeEffectOnlyWhenTheFrameEndsOnTheirLastByte) {
    const SerialCase& c = GetParam();
    PartBench bench(c.name, pattern(c.size));
    unprotect(bench);
    SerialFlash& s = bench.serial();
    // WREN cut short after seven bits.
    s.setPins(true, false, false);
    // Sends 0000011, the first seven bits of 0x06, and leaves out the last.
    for (int bit = 7; bit >= 1; --bit) {
        const bool level = ((WREN >> bit) & 1) != 0;
        // The data level gets a step of its own before the clock rises, since the part samples the
        // level held before the edge.
        s.setPins(true, false, level);
        s.setPins(true, true, level);
        s.setPins(true, false, level);
    }
    // Deselecting in the middle of a byte drops the bits received so far.
    s.setPins(false, false, false);
    EXPECT_EQ(bench.readStatus() & kLatch, 0);
    // Chip erase with a byte too many.
    bench.frame({WREN});
    // The latch is set and the opcode is right, so the extra byte alone makes the part refuse.
    bench.frame({c.eraseOpcode, 0x00});
    EXPECT_EQ(bench.readStatus() & kBusy, 0);
    EXPECT_EQ(bench.part().chipErases(), 0u);
    EXPECT_EQ(bench.contents(), pattern(c.size));
}

INSTANTIATE_TEST_SUITE_P(Catalogue, SerialPart, ::testing::ValuesIn(kSerialParts),
                         [](const auto& test) { return std::string(test.param.name); });

// Reads a byte the way a driver with the wrong sampling point would: after the falling edge.
std::uint8_t transferSamplingLate(SerialFlash& s, std::uint8_t out) {
    std::uint8_t in = 0;
    for (int bit = 7; bit >= 0; --bit) {
        const bool level = ((out >> bit) & 1) != 0;
        s.setPins(true, false, level);
        s.setPins(true, true, level);
        // The part moves its output on with this falling edge, so the line already shows the next
        // bit when it is sampled below.
        s.setPins(true, false, level);
        in = static_cast<std::uint8_t>(in << 1 | (s.dataOut() ? 1 : 0));
    }
    return in;
}

TEST(SerialBits, OutputBitIsValidBeforeItsRisingEdgeAndMovesOnAfterTheFallingEdge) {
    PartBench bench("AT25F512");
    SerialFlash& s = bench.serial();
    s.setPins(true, false, false);
    EXPECT_TRUE(s.dataOut());  // nothing driven yet
    spiTransferByte(s, 0x15);
    // Sampling after the falling edge sees each bit one place early: 1F 40 and then the
    // floating line read 3E 81.
    EXPECT_EQ(transferSamplingLate(s, 0), 0x3E);
    // The stream 1F 40 FF, read one bit early, is 00111110 10000001. The final 1 comes from the
    // floating line.
    EXPECT_EQ(transferSamplingLate(s, 0), 0x81);
    s.setPins(false, false, false);
    EXPECT_TRUE(s.dataOut());

    // A missing clock pulse in the instruction leaves the part seven bits into a byte.
    s.setPins(true, false, false);
    for (int bit = 7; bit >= 1; --bit) {
        const bool level = ((0x15 >> bit) & 1) != 0;
        s.setPins(true, false, level);
        s.setPins(true, true, level);
        s.setPins(true, false, level);
    }
    // The first clock here completes the instruction as 00010100, which is 0x14 and not 0x15, so
    // no maker code comes back.
    EXPECT_NE(spiTransferByte(s, 0), 0x1F);
    s.setPins(false, false, false);
    // Edges while deselected are not seen: the next frame starts clean.
    s.setPins(false, true, true);
    s.setPins(false, false, true);
    EXPECT_EQ(bench.frame({0x15}, 2), (Bytes{0x1F, 0x40}));
}

TEST(SerialIdentificationFaults, LateIdIgnoresResAndAnswersReadIdOneBitLate) {
    PartBench bench("SST25VF512", {}, false, {"late-id"});
    EXPECT_EQ(bench.frame({0xAB, 0, 0, 0}, 2), (Bytes{0xFF, 0xFF}));
    const Bytes makerBytes = bench.frame({0x90, 0, 0, 0}, 2);
    const Bytes deviceBytes = bench.frame({0x90, 0, 0, 1}, 2);
    // One leading 0 bit moves BF 48 along by one place: 01011111 10100100, which is 5F A4.
    EXPECT_EQ(makerBytes, (Bytes{0x5F, 0xA4}));
    // Rebuilt one bit later in the stream, as the identification code does.
    EXPECT_EQ(static_cast<std::uint8_t>(makerBytes[0] << 1 | makerBytes[1] >> 7), 0xBF);
    // The address 1 asks for the device byte first: 48 BF sent late is 24 5F, and 0x24 << 1 | 0x5F
    // >> 7 gives 0x48.
    EXPECT_EQ(static_cast<std::uint8_t>(deviceBytes[0] << 1 | deviceBytes[1] >> 7), 0x48);
}

TEST(SerialIdentificationFaults, ReadIdStartsAtTheAddressGiven) {
    PartBench bench("SST25VF512");
    // Address 1 starts at the device byte, and the answer then alternates with the maker byte for
    // as long as the part is clocked.
    EXPECT_EQ(bench.frame({0x90, 0, 0, 1}, 3), (Bytes{0x48, 0xBF, 0x48}));
    EXPECT_EQ(bench.frame({0xAB, 0, 0, 1}, 2), (Bytes{0x48, 0xBF}));
}

TEST(SerialFaults, BusyForeverPartTakesNothingButTheStatusRead) {
    PartBench bench("M25P05", pattern(0x10000), false, {"busy-forever"});
    bench.advanceUs(3'000'000'000ULL);
    EXPECT_EQ(bench.readStatus() & kBusy, kBusy);
    EXPECT_EQ(bench.frame({0xAB, 0, 0, 0}, 2), (Bytes{0xFF, 0xFF}));
    bench.frame({WREN});
    EXPECT_EQ(bench.readStatus() & kLatch, 0);
    EXPECT_EQ(bench.serial().readThroughRomInterface(0), 0xFF);
}

TEST(SerialFaults, EraseThatHangsNeverLeavesBusy) {
    PartBench bench("PM25LV010", pattern(0x20000), false, {"erase-hangs"});
    bench.frame({WREN});
    bench.frame({0xC7});
    bench.advanceUs(3'000'000'000ULL);
    EXPECT_EQ(bench.readStatus() & kBusy, kBusy);
    // An erase counts when it starts, so one that never finishes is counted too.
    EXPECT_EQ(bench.part().chipErases(), 1u);
}

TEST(SerialFaults, StuckByteAndFlakyPage) {
    PartBench bench("AT25F512", {}, false, {"stuck:0x81", "flaky-page:0x100"});
    Bytes page(128, 0x00);
    for (std::uint32_t base : {0x80u, 0x100u}) {
        // Needed for each page, because this part drops its latch after a program.
        bench.frame({WREN});
        bench.frame(cat(cat({PAGE_PROGRAM}, address(base)), page));
        // 128 bytes at 60 microseconds each is exactly the time this program takes.
        bench.advanceUs(128 * 60);
    }
    // 0x81 is the middle byte and stays erased, while its neighbours take the 0x00.
    EXPECT_EQ(readBack(bench, 0x80, 3), (Bytes{0x00, 0xFF, 0x00}));
    // The first read of the flaky page after its program is wrong, once.
    EXPECT_NE(readBack(bench, 0x100, 128), page);
    EXPECT_EQ(readBack(bench, 0x100, 128), page);
}

TEST(Sst25vf512, PowersUpProtectedAndOnlyEwsrRightBeforeTheStatusWriteUnprotects) {
    PartBench bench("SST25VF512");
    EXPECT_EQ(bench.readStatus(), kProtect);
    bench.frame({WREN});
    // WREN does not stand in for EWSR here, so the protection bits stay set.
    bench.frame({WRSR, 0x00});
    EXPECT_EQ(bench.readStatus() & kProtect, kProtect);
    bench.frame({EWSR});
    // A status read between the two frames is enough to cancel EWSR.
    bench.frame({RDSR});
    bench.frame({WRSR, 0x00});
    EXPECT_EQ(bench.readStatus() & kProtect, kProtect);
    bench.frame({EWSR});
    bench.frame({WRSR, 0x00});
    EXPECT_EQ(bench.readStatus(), 0);
}

TEST(Sst25vf512, ByteProgramTakesExactlyOneByte) {
    PartBench bench("SST25VF512");
    unprotect(bench);
    bench.frame({WREN});
    bench.frame(cat(cat({PAGE_PROGRAM}, address(0x10)), {0x12, 0x34}));
    EXPECT_EQ(bench.readStatus(), kLatch);  // refused, latch kept
    // Needs no new WREN, since the refused frame left the latch set. Once the program starts the
    // latch is gone, and the status shows busy alone.
    bench.frame(cat(cat({PAGE_PROGRAM}, address(0x10)), {0x12}));
    EXPECT_EQ(bench.readStatus(), kBusy);
    bench.advanceUs(14);
    EXPECT_EQ(readBack(bench, 0x10, 2), (Bytes{0x12, 0xFF}));
}

TEST(Sst25vf512, AutoAddressIncrementProgramsTheWholePartAsTheNvidiaProgramSendsIt) {
    const Bytes image = pattern(0x10000);
    PartBench bench("SST25VF512");
    unprotect(bench);
    bench.frame({WREN});
    // The top address byte is ignored, so the run starts at address 0.
    bench.frame(cat(cat({AAI}, address(0x300000)), {image[0]}));
    // 0x40 shows while AAI mode is open. The latch stays set too, which lets the later bytes go
    // without another WREN.
    EXPECT_EQ(bench.readStatus(), kBusy | kLatch | 0x40);
    for (std::uint32_t a = 1; a < image.size(); ++a) {
        bench.advanceUs(14);
        // Unlike READ, a status read between the bytes does not end AAI mode.
        ASSERT_EQ(bench.readStatus() & kBusy, 0) << a;
        // Carries no address, because the part keeps its own and steps it after each byte.
        bench.frame({AAI, image[a]});
    }
    bench.advanceUs(14);
    // Sent only after the last byte is done, since a busy part would not take WRDI and AAI mode
    // would stay open.
    bench.frame({WRDI});
    EXPECT_EQ(bench.readStatus(), 0);
    EXPECT_EQ(bench.contents(), image);
    EXPECT_EQ(bench.part().bytesProgrammed(), image.size());
}

TEST(Sst25vf512, AaiByteWhileBusyIsLostAndOtherInstructionsEndAai) {
    PartBench bench("SST25VF512");
    unprotect(bench);
    bench.frame({WREN});
    bench.frame(cat(cat({AAI}, address(0)), {0x01}));
    bench.frame({AAI, 0x02});  // still busy with the first byte
    bench.advanceUs(14);
    // The lost byte did not move the address, so 0x03 goes to address 1, right after 0x01.
    bench.frame({AAI, 0x03});
    bench.advanceUs(14);
    bench.frame(cat({READ}, address(0)));  // ends AAI
    // Comes after the wait, so it is refused because READ ended the mode and not because the part
    // is busy. Address 2 stays 0xFF.
    bench.frame({AAI, 0x04});
    bench.advanceUs(14);
    EXPECT_EQ(readBack(bench, 0, 3), (Bytes{0x01, 0x03, 0xFF}));
    EXPECT_EQ(bench.readStatus(), 0);
}

TEST(Ice25p05, KeepsTheWriteLatchAndProgramsWithoutErase) {
    PartBench bench("ICE25P05", Bytes(0x10000, 0x00));
    bench.frame({WREN});
    // The order proves the point: 0x0F over 0xF0 would leave 0x00 if the part ANDed the bytes, but
    // the read gives 0x0F. One WREN serves both programs.
    for (std::uint8_t value : Bytes{0xF0, 0x0F}) {
        bench.frame(cat(cat({PAGE_PROGRAM}, address(0x200)), {value}));
        bench.advanceUs(2000);
    }
    EXPECT_EQ(readBack(bench, 0x200, 1), Bytes{0x0F});
    EXPECT_EQ(bench.readStatus(), kLatch);
    bench.frame({WRDI});
    EXPECT_EQ(bench.readStatus(), 0);
}

}  // namespace
}  // namespace vorlex::sim
