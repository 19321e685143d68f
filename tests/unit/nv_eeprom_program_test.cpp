// Erase and programming of the EEPROM classes: the serial frames each class sends, the
// checks before anything is written, and how each class meets a faulty part.
#include <gtest/gtest.h>

#include "nv/eeprom.h"
#include "nv_bench.h"
#include "nv_images.h"
#include "recording_serial_part.h"

namespace vorlex {
namespace {

using test::Bytes;
using test::NvBench;
using testing::RecordingSerialPart;
using Frame = RecordingSerialPart::Frame;

// Exercises erase and programming from three sides. A scripted part that records its frames shows
// the exact bytes sent for two serial classes; simulated parts show what ends up stored and which
// requests are refused; parts with injected faults show how a failure is reported. Since the
// driver reports through its return value, its printed text and the state of the part, the tests
// compare these together. Programming does not always start with a separate chip_erase: the
// recorded serial classes send their erase inside Pelquin_ProgramBuffer.
constexpr int kChip = 0x322;
// Printed once per programming call that gets past the first checks; an unknown id or stuck PROM
// pins end the call before it.
const std::string kWriteBlank = "\nThe screen will go *BLANK* for several seconds during EEPROM write.\n";

// A serial part that is never busy and answers nothing else.
std::unique_ptr<RecordingSerialPart> alwaysReady() {
    return std::make_unique<RecordingSerialPart>([](const Frame& f) -> std::uint8_t {
        // The two status commands have opposite senses: bit 0 set means busy for 0x05 and ready
        // for 0x9F. The default answer 0xFF would therefore keep a 0x05 poll waiting until it
        // gives up.
        if (!f.empty() && f[0] == 0x05) return 0x00;  // status: not busy
        if (!f.empty() && f[0] == 0x9F) return 0x01;  // streamed status: ready
        return 0xFF;
    });
}

TEST(SerialFrames, AutoIncrementPartUnprotectsErasesAndStreamsTheImage) {
    NvBench bench("");
    auto part = alwaysReady();
    // Taken before the pointer is moved; the move hands over ownership but leaves the object in
    // place, so the reference stays usable while the bench holds the part.
    RecordingSerialPart& rec = *part;
    bench.usePart(std::move(part));
    const Bytes image = test::makeNvImage(0x10000, 0x0322, 3);
    EXPECT_EQ(Pelquin_ProgramBuffer(bench.run(), EEPROM_ID_SST_25VF512, kChip, image.data(), 0, 0x10000), 0x10000u);
    std::vector<Frame> frames;
    for (const Frame& f : rec.frames())
        if (f[0] != 0x05) frames.push_back(f);  // leave out the status reads
    // Three frames to unprotect, two to erase, one write enable, one with the address, 65535 with
    // data and one to close: 65543. Asserted, because the indexing below relies on it.
    ASSERT_EQ(frames.size(), 3u + 2u + 1u + 1u + 65535u + 1u);
    EXPECT_EQ(frames[0], Frame{0x06});
    EXPECT_EQ(frames[1], Frame{0x50});
    EXPECT_EQ(frames[2], (Frame{0x01, 0x00}));
    EXPECT_EQ(frames[3], Frame{0x06});
    EXPECT_EQ(frames[4], Frame{0x60});
    EXPECT_EQ(frames[5], Frame{0x06});
    // The one data frame with an address; the part counts up by itself afterwards, so the later
    // frames carry just the command and a byte.
    EXPECT_EQ(frames[6], (Frame{0xAF, 0x30, 0x00, 0x00, image[0]}));
    for (std::size_t i = 1; i < 0x10000; ++i) ASSERT_EQ(frames[6 + i], (Frame{0xAF, image[i]})) << i;
    EXPECT_EQ(frames.back(), Frame{0x04});
    EXPECT_EQ(rec.brokenFrames(), 0);
}

TEST(SerialFrames, ByteCommandPartErasesAndProgramsEachByteInItsOwnFrame) {
    NvBench bench("");
    auto part = alwaysReady();
    RecordingSerialPart& rec = *part;
    bench.usePart(std::move(part));
    const Bytes image = test::makeNvImage(0x200, 0x0322, 3);
    // Starts at 0x10000 so that bit 16 of the address is set and must show up in the high address
    // byte.
    EXPECT_EQ(Pelquin_ProgramBuffer(bench.run(), EEPROM_ID_SST_45LF010, kChip, image.data(), 0x10000, 0x200), 0x200u);
    const std::vector<Frame>& frames = rec.frames();
    // Write enable, erase and its status frame, then a program frame and a status frame for each
    // of 512 bytes: 1027. Status frames are kept here because their position is part of the check.
    ASSERT_EQ(frames.size(), 3u + 2u * 0x200u);
    EXPECT_EQ(frames[0], Frame{0x06});
    EXPECT_EQ(frames[1], (Frame{0x60, 0x00, 0x00, 0x00, 0xD0, 0x00}));
    EXPECT_EQ(frames[2][0], 0x9F) << "the erase is waited for on the streamed status";
    // For i = 5 the program frame is number 13, with address bytes 0x31, 0x00, 0x05, and its
    // status frame is number 14.
    for (std::size_t i = 0; i < 0x200; ++i) {
        const auto a = static_cast<std::uint32_t>(0x10000 + i);
        // The high address byte carries the PROM window's offset: 0x30 + bit 16.
        ASSERT_EQ(frames[3 + 2 * i], (Frame{0x10, 0x31, static_cast<BYTE>(a >> 8), static_cast<BYTE>(a), image[i], 0x00})) << i;
        ASSERT_EQ(frames[4 + 2 * i][0], 0x9F);
    }
}

TEST(ProgramChecks, PartsTheDriverCannotProgramAreLeftAlone) {
    NvBench bench("\"flash\": \"SST39SF010\"");
    // All zeros, so that a single programmed byte would stand out against the blank 0xFF contents.
    const Bytes image(0x100, 0x00);
    // The result 1 is not a byte count here: an unknown id gives 1, a known part without
    // programming support gives 0, and neither writes anything.
    EXPECT_EQ(Pelquin_ProgramBuffer(bench.run(), EEPROM_ID_unknown, kChip, image.data(), 0, 0x100), 1u);
    EXPECT_EQ(Pelquin_ProgramBuffer(bench.run(), EEPROM_ID_ATMEL_29LV_BV010A, kChip, image.data(), 0, 0x100), 0u);
    EXPECT_EQ(chip_erase(bench.run(), EEPROM_ID_unknown, kChip, NVBOOL_False), NVBOOL_False);
    EXPECT_EQ(chip_erase(bench.run(), EEPROM_ID_ATMEL_29LV_BV010A, kChip, NVBOOL_False), NVBOOL_False);
    EXPECT_EQ(bench.output(), "");
    EXPECT_EQ(bench.contents(), Bytes(0x20000, 0xFF));
}

TEST(ProgramChecks, StuckPromPinsStopEveryOperation) {
    NvBench bench("\"flash\": \"SST39SF010\", \"faults\": [\"prom-stuck\"]");
    const Bytes image(0x100, 0x00);
    EXPECT_EQ(Pelquin_ProgramBuffer(bench.run(), EEPROM_ID_SST_39SF010, kChip, image.data(), 0, 0x100), 1u);
    EXPECT_EQ(chip_erase(bench.run(), EEPROM_ID_SST_39SF010, kChip, NVBOOL_False), NVBOOL_False);
    // The first line comes from the programming call, which fails before announcing anything; the
    // other two come from chip_erase, which announces the blank screen before it tries the pins.
    EXPECT_EQ(bench.output(),
              "Error: Could not enable the PROM pins!\n"
              "\nThe screen will go *BLANK* for about 10 seconds during software EEPROM erase\n"
              "Error: Could not enable the PROM pins!\n");
    EXPECT_EQ(bench.card().chipErases(), 0u);
}

TEST(ProgramChecks, CountsThatAreNotWholePagesBeforeAnErase) {
    struct Case {
        TX_EEPROM_ID id;
        int count;
        bool accepted;
    };
    // 65535 is 511 pages of 128 bytes and 127 over, 65536 is exactly 512 pages. The early refusal
    // matters for a part that is erased first and then takes whole pages, since its old contents
    // would be gone.
    for (const Case c : {Case{EEPROM_ID_WINBOND_W29C011A_W29EE011, 65535, false},
                         Case{EEPROM_ID_WINBOND_W29C011A_W29EE011, 65536, true},
                         Case{EEPROM_ID_SST_29EE010, 65535, true},  // nothing is erased: refused later
                         Case{EEPROM_ID_SST_39SF010, 65535, true}, Case{EEPROM_ID_ATMEL_AT25F512, 65535, true}}) {
        NvBench bench("");
        EXPECT_EQ(check_program_count(bench.run(), c.id, c.count), c.accepted ? NVBOOL_True : NVBOOL_False) << c.id;
        EXPECT_EQ(bench.output(),
                  c.accepted ? "" : "ERROR! Call to program a buffer NOT on 128 byte boundary ... Aborting.\n");
    }
}

TEST(ProgramChecks, PageWritePartRefusesACountThatIsNotWholePages) {
    NvBench bench("\"flash\": \"SST29EE010\"");
    const Bytes image = test::makeNvImage(0x10000, 0x0322, 1);
    // The count is checked after the blank-screen message but before the first byte, so the result
    // is 0 and the part stays blank.
    EXPECT_EQ(Pelquin_ProgramBuffer(bench.run(), EEPROM_ID_SST_29EE010, kChip, image.data(), 0, 65535), 0u);
    EXPECT_EQ(bench.output(), kWriteBlank + "ERROR! Call to program a buffer NOT on 128 byte boundary ... Aborting.\n");
    EXPECT_EQ(bench.contents(), Bytes(0x20000, 0xFF));
    EXPECT_EQ(bench.card().bytesProgrammed(), 0u);
}

TEST(ProgramChecks, SerialPagePartProgramsTheBytesOfAShortLastPage) {
    NvBench bench("\"flash\": \"AT25F512\"");
    const Bytes image = test::makeNvImage(40000, 0x0322, 1);  // 312 pages and 64 bytes
    EXPECT_EQ(Pelquin_ProgramBuffer(bench.run(), EEPROM_ID_ATMEL_AT25F512, kChip, image.data(), 0, 40000), 40000u);
    const Bytes& after = bench.contents();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin()));
    for (std::size_t a = 40000; a < after.size(); ++a) ASSERT_EQ(after[a], 0xFF) << a;
    // 40000 bytes are 19 groups of 2048 and 1088 over; the group begun last gets a dot too, which
    // makes 20.
    EXPECT_EQ(bench.output(), kWriteBlank + std::string(20, '.'));
}

TEST(ProgressTicks, TheCounterCarriesOverFromCallToCall) {
    NvBench bench("\"flash\": \"SST39SF010\"");
    const Bytes image = test::makeNvImage(1500, 0x0322, 1);
    // The byte rule ticks on the first byte after program start, then every 2048 bytes.
    EXPECT_EQ(Pelquin_ProgramBuffer(bench.run(), EEPROM_ID_SST_39SF010, kChip, image.data(), 0, 1500), 1500u);
    // Uses a fresh area, as nothing is erased in between. Counting on from the first 1500 bytes,
    // the next dot is due at a total of 2048, which is 548 bytes into this call.
    EXPECT_EQ(Pelquin_ProgramBuffer(bench.run(), EEPROM_ID_SST_39SF010, kChip, image.data(), 0x8000, 1500), 1500u);
    EXPECT_EQ(bench.output(), kWriteBlank + "." + kWriteBlank + ".");
}

// ---- faulty parts ----

struct FaultCase {
    const char* what;
    const char* keys;
    TX_EEPROM_ID id;
    DWORD result;        // what Pelquin_ProgramBuffer gives
    std::string output;  // after the blank-screen line, ticks left out
    // Looked at just for rows whose result is the full 0x10000.
    std::vector<std::uint32_t> wrongBytes;  // offsets that do not hold the image afterwards
};

// Removes every dot, also those inside messages, so the expected text needs the same treatment and
// the number of ticks goes unchecked.
std::string withoutTicks(const std::string& text) {
    std::string out;
    for (char ch : text)
        if (ch != '.') out += ch;
    return out;
}

TEST(FaultyParts, EachClassReportsAsItShould) {
    test::ScratchDir dir;
    const Bytes old = test::makeNvImage(0x10000, 0x0322, 7);
    const Bytes image = test::makeNvImage(0x10000, 0x0322, 1);
    // The stuck offsets must differ between the two images; with equal bytes the fault would leave
    // no mismatch to report.
    ASSERT_NE(old[0x1234], image[0x1234]);
    ASSERT_NE(old[0x2005], image[0x2005]);
    dir.write("old.rom", old);
    char stuckLine[80];
    // The byte read back is the old one, because a stuck byte keeps its value through the erase.
    std::snprintf(stuckLine, sizeof stuckLine, "failure at 0x1234, expected 0x%02x, got 0x%02x\n", image[0x1234], old[0x1234]);
    // WaitForReady prints this sentence without a newline; the programming path ends the line.
    const std::string exceeded = "Exceeded maximum wait time to program a single page\n";
    // The byte part stops at the bad byte and returns its offset. The serial page part with a
    // stuck byte still returns the full count, so there the mismatch shows in the message alone.
    const std::vector<FaultCase> cases = {
        {"byte part with a stuck byte", "\"flash\": \"SST39SF010\", \"faults\": [\"stuck:0x1234\"]", EEPROM_ID_SST_39SF010,
         0x1234, std::string(stuckLine) + "ERROR! Byte programming failed ... Aborting.\n", {}},
        {"serial page part, a page wrong once", "\"flash\": \"AT25F512\", \"faults\": [\"flaky-page:0x2000\"]",
         EEPROM_ID_ATMEL_AT25F512, 0x10000, "", {}},
        {"serial page part, a page wrong three times", "\"flash\": \"M25P05\", \"faults\": [\"stuck:0x2005\"]",
         EEPROM_ID_ST_M25P05, 0x10000, "Mismatch in byte page-mode programming", {0x2005}},
        {"serial page part whose erase never ends", "\"flash\": \"AT25F512\", \"faults\": [\"erase-hangs\"]",
         EEPROM_ID_ATMEL_AT25F512, 0, exceeded, {}},
        {"serial part that stays busy", "\"flash\": \"PM25LV512\", \"faults\": [\"busy-forever\"]",
         EEPROM_ID_PMC_PM25LV512, 0, exceeded, {}},
        {"auto-increment part whose erase never ends", "\"flash\": \"SST25VF512\", \"faults\": [\"erase-hangs\"]",
         EEPROM_ID_SST_25VF512, 0, exceeded, {}},
        {"byte-command part that stays busy", "\"flash\": \"SST45LF010\", \"faults\": [\"busy-forever\"]",
         EEPROM_ID_SST_45LF010, 0, exceeded, {}},
    };
    for (const FaultCase& c : cases) {
        NvBench bench(std::string(c.keys) + ", \"rom\": \"old.rom\"");
        // Expected to succeed even where the erase hangs or the part stays busy: for those serial
        // rows the timeout appears in the programming call that follows.
        ASSERT_EQ(chip_erase(bench.run(), c.id, kChip, NVBOOL_False), NVBOOL_True) << c.what;
        // Marks the end of the erase messages, so that just the text of the programming call is
        // compared.
        const std::size_t start = bench.output().size();
        EXPECT_EQ(Pelquin_ProgramBuffer(bench.run(), c.id, kChip, image.data(), 0, 0x10000), c.result) << c.what;
        // Ticks are dots, so the dots of the messages are left out on both sides.
        EXPECT_EQ(withoutTicks(bench.output().substr(start)), withoutTicks(kWriteBlank + c.output)) << c.what;
        // An aborted run leaves the image incomplete, so its contents are not compared.
        if (c.result != 0x10000) continue;
        const Bytes& after = bench.contents();
        for (std::uint32_t a = 0; a < 0x10000; ++a) {
            const bool wrong = std::find(c.wrongBytes.begin(), c.wrongBytes.end(), a) != c.wrongBytes.end();
            // Works both ways: a listed offset has to differ from the image and every other one
            // has to match.
            ASSERT_EQ(after[a] != image[a], wrong) << c.what << " at " << a;
        }
    }
}

// The fixed wait is not trusted: a part still erasing after it is a failed erase, and
// nothing is programmed into it.
TEST(FaultyParts, ParallelEraseThatNeverEndsIsAFailedErase) {
    NvBench bench("\"flash\": \"SST39SF010\", \"faults\": [\"erase-hangs\"]");
    EXPECT_EQ(chip_erase(bench.run(), EEPROM_ID_SST_39SF010, kChip, NVBOOL_False), NVBOOL_False);
    // No programming call is made here, so these ten dots come from the erase and are not the
    // 2048-byte ticks.
    EXPECT_EQ(bench.output(), "\nThe screen will go *BLANK* for about 10 seconds during software EEPROM erase\n"
                              "..........");
}

}  // namespace
}  // namespace vorlex
