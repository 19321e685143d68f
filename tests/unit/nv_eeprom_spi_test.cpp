// The PROM pins and the bit-banged serial primitives against the simulated NVIDIA card:
// the line sequences the card hands to the part, and the polls of a busy part.
#include <gtest/gtest.h>

#include "nv/eeprom.h"
#include "nv_bench.h"
#include "recording_serial_part.h"
#include "sim/part_catalogue.h"

namespace vorlex {
namespace {

using sim::nvreg::kSerialControl;
using test::NvBench;
using testing::RecordingSerialPart;

// Logs every change of the four lines the card drives, and answers with a fixed level.
class LinePart : public sim::SerialFlash {
public:
    struct Lines {
        bool selected, clock, dataIn;
        bool operator==(const Lines&) const = default;
    };
    explicit LinePart(bool level) : level_(level) {}
    void setPins(bool selected, bool clock, bool dataIn) override {
        const Lines now{selected, clock, dataIn};
        if (log.empty() || !(log.back() == now)) log.push_back(now);
    }
    bool dataOut() const override { return level_; }
    const sim::PartSpec& spec() const override { return *sim::findPart("M25P05"); }
    const std::vector<std::uint8_t>& contents() const override { return contents_; }
    unsigned chipErases() const override { return 0; }
    std::uint64_t bytesProgrammed() const override { return 0; }

    // The data-in level at each rising clock edge while selected.
    std::vector<int> sampledBits() const {
        std::vector<int> bits;
        for (std::size_t i = 1; i < log.size(); ++i)
            if (log[i].selected && log[i].clock && !log[i - 1].clock) bits.push_back(log[i].dataIn ? 1 : 0);
        return bits;
    }

    std::vector<Lines> log;

private:
    bool level_;
    std::vector<std::uint8_t> contents_;
};

struct SpiBench : ::testing::Test {
    NvBench bench{""};
    vorlex::Run& run = bench.run();
};

TEST_F(SpiBench, SendSerialDataPutsEachBitOnTheLineBeforeItsRisingEdge) {
    auto part = std::make_unique<LinePart>(true);
    LinePart& lines = *part;
    bench.usePart(std::move(part));
    BypassEnable(run);
    AssertChipSelect(run);
    SendSerialData(run, 0x05);
    EXPECT_EQ(lines.sampledBits(), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 1}));
    EXPECT_FALSE(lines.log.back().clock) << "the clock rests low after the byte";
    EXPECT_TRUE(lines.log.back().selected);
    DeassertChipSelect(run);
    EXPECT_FALSE(lines.log.back().selected);
}

TEST_F(SpiBench, ReceiveSerialDataReadsTheHeldLevel) {
    for (const bool level : {true, false}) {
        auto part = std::make_unique<LinePart>(level);
        LinePart& lines = *part;
        bench.usePart(std::move(part));
        BypassEnable(run);
        AssertChipSelect(run);
        EXPECT_EQ(ReceiveSerialData(run), level ? 0xFF : 0x00);
        DeassertChipSelect(run);
        BypassDisable(run);
        // One clock pulse a bit: eight rising edges.
        EXPECT_EQ(lines.sampledBits().size(), 8u);
    }
}

TEST_F(SpiBench, BypassSwitchesKeepTheOtherBits) {
    bench.setReg(kSerialControl, 0x4);
    BypassEnable(run);
    EXPECT_EQ(bench.reg(kSerialControl), 0x3u);
    bench.setReg(kSerialControl, 0xB);
    BypassDisable(run);
    EXPECT_EQ(bench.reg(kSerialControl), 0xAu) << "chip select and data line keep their levels";
}

TEST_F(SpiBench, ReceivedByteIsTheOneThePartShiftsOut) {
    // A part answering 0xA5 0x3C after any command byte: a wrong edge or a missing clock
    // would give other bytes.
    auto part = std::make_unique<RecordingSerialPart>([](const RecordingSerialPart::Frame& f) -> std::uint8_t {
        return f.size() == 1 ? 0xA5 : (f.size() == 2 ? 0x3C : 0xFF);
    });
    RecordingSerialPart& rec = *part;
    bench.usePart(std::move(part));
    BypassEnable(run);
    AssertChipSelect(run);
    SendSerialData(run, 0x9A);
    EXPECT_EQ(ReceiveSerialData(run), 0xA5);
    EXPECT_EQ(ReceiveSerialData(run), 0x3C);
    DeassertChipSelect(run);
    BypassDisable(run);
    ASSERT_EQ(rec.frames().size(), 1u);
    EXPECT_EQ(rec.frames()[0][0], 0x9A);
    EXPECT_EQ(rec.brokenFrames(), 0);
}

// Answers status reads 0x05 busy for the first `busyReads` reads.
std::unique_ptr<RecordingSerialPart> busyPart(int busyReads, int* reads) {
    return std::make_unique<RecordingSerialPart>([busyReads, reads](const RecordingSerialPart::Frame& f) -> std::uint8_t {
        if (f.size() == 1 && f[0] == 0x05) return ++*reads <= busyReads ? 0x01 : 0x00;
        return 0xFF;
    });
}

TEST_F(SpiBench, WaitForReadyEndsQuietlyWhenTheThousandthReadShowsReady) {
    int reads = 0;
    bench.usePart(busyPart(999, &reads));
    BypassEnable(run);
    EXPECT_TRUE(WaitForReady(run, 20, 2));
    BypassDisable(run);
    EXPECT_EQ(reads, 1000);
    EXPECT_EQ(bench.output(), "");
}

TEST_F(SpiBench, WaitForReadyGivesUpAfterAThousandReads) {
    int reads = 0;
    bench.usePart(busyPart(1000, &reads));
    BypassEnable(run);
    EXPECT_FALSE(WaitForReady(run, 20, 2));
    BypassDisable(run);
    EXPECT_EQ(reads, 1000);
    EXPECT_EQ(bench.output(), "Exceeded maximum wait time to program a single page");
}

// Virtual time (ns) of one status frame as WaitForReady sends it.
std::uint64_t statusFrameNanoseconds(NvBench& bench) {
    vorlex::Run& run = bench.run();
    const std::uint64_t start = bench.machine().clock().nanoseconds();
    AssertChipSelect(run);
    SendSerialData(run, 0x05);
    static_cast<void>(ReceiveSerialData(run));
    DeassertChipSelect(run);
    return bench.machine().clock().nanoseconds() - start;
}

TEST_F(SpiBench, WaitForReadyPacesItsPollsByTheDelaysGiven) {
    // Three status reads. 20/2 are bus delays of 1 us each, never the 15-us wait; 5000/2000
    // wait 333 and 133 units; 10/10 still call the 15-us wait with 0 units (one toggle).
    struct Case {
        int initial, poll;
        std::uint64_t minWaitNs, maxWaitNs;  // the time outside the three status frames
    };
    int reads = 0;
    bench.usePart(busyPart(1000000, &reads));
    BypassEnable(run);
    const std::uint64_t frame = statusFrameNanoseconds(bench);
    for (const Case c : {Case{20, 2, 24000, 24000}, Case{10, 10, 3 * 1000, 3 * 31000},
                         Case{5000, 2000, (334 + 2 * 134) * 15000 - 15000, (334 + 2 * 134) * 15000 + 15000}}) {
        reads = 0;
        bench.usePart(busyPart(2, &reads));
        BypassEnable(run);
        const std::uint64_t start = bench.machine().clock().nanoseconds();
        EXPECT_TRUE(WaitForReady(run, c.initial, c.poll));
        const std::uint64_t waited = bench.machine().clock().nanoseconds() - start - 3 * frame;
        BypassDisable(run);
        EXPECT_EQ(reads, 3);
        EXPECT_GE(waited, c.minWaitNs) << c.initial << "/" << c.poll;
        EXPECT_LE(waited, c.maxWaitNs) << c.initial << "/" << c.poll;
    }
}

TEST_F(SpiBench, WaitForReady1ReadsTheStreamedStatusInOneFrame) {
    int statusBytes = 0;
    auto part = std::make_unique<RecordingSerialPart>([&statusBytes](const RecordingSerialPart::Frame& f) -> std::uint8_t {
        if (f.empty() || f[0] != 0x9F) return 0xFF;
        return ++statusBytes < 5 ? 0x00 : 0x01;  // ready from the fifth byte on
    });
    RecordingSerialPart& rec = *part;
    bench.usePart(std::move(part));
    BypassEnable(run);
    EXPECT_TRUE(WaitForReady1(run, 0, 0));
    BypassDisable(run);
    ASSERT_EQ(rec.frames().size(), 1u);
    EXPECT_EQ(rec.frames()[0].size(), 1u + 5u) << "the command and five status reads";
    EXPECT_EQ(bench.output(), "");
}

// Passes everything to a scripted part and counts the reads of its data line, one for each
// read of the serial control register while bypass is on.
class DataLineCounter : public sim::SerialFlash {
public:
    explicit DataLineCounter(std::unique_ptr<RecordingSerialPart> part) : part_(std::move(part)) {}
    void setPins(bool selected, bool clock, bool dataIn) override { part_->setPins(selected, clock, dataIn); }
    bool dataOut() const override {
        ++reads;
        return part_->dataOut();
    }
    std::uint8_t readThroughRomInterface(std::uint32_t a) override { return part_->readThroughRomInterface(a); }
    const sim::PartSpec& spec() const override { return part_->spec(); }
    const std::vector<std::uint8_t>& contents() const override { return part_->contents(); }
    unsigned chipErases() const override { return 0; }
    std::uint64_t bytesProgrammed() const override { return 0; }

    RecordingSerialPart& part() { return *part_; }
    mutable int reads = 0;

private:
    std::unique_ptr<RecordingSerialPart> part_;
};

// The two ready-polls of the fast mode, each on a part whose status shows busy and ready
// with the other bits of the byte the opposite way, so that a poll looking at any bit but
// bit 0 goes wrong.
struct FastPollCase {
    const char* name;
    BYTE command;
    BYTE busy, ready;
    bool (*poll)(vorlex::Run&);
    std::uint64_t boundUs;  // the default's longest wait
};

const FastPollCase kFastPolls[] = {
    {"WaitForReady(20, 2)", 0x05, 0x03, 0xFE, [](vorlex::Run& r) { return WaitForReady(r, 20, 2); },
     20 + 999 * 2 + 1000 * 120},
    {"WaitForReady1", 0x9F, 0xFE, 0x01, [](vorlex::Run& r) { return WaitForReady1(r, 0, 0); },
     1000 * (2 * 15 + 50)},
};

// busyBytes status bytes busy, then ready; nothing but the poll's command is answered.
std::unique_ptr<DataLineCounter> statusPart(const FastPollCase& c, long busyBytes) {
    return std::make_unique<DataLineCounter>(std::make_unique<RecordingSerialPart>(
        [c, busyBytes](const RecordingSerialPart::Frame& f) -> std::uint8_t {
            if (f.empty() || f[0] != c.command) return 0xFF;
            return static_cast<long>(f.size()) <= busyBytes ? c.busy : c.ready;
        }));
}

TEST_F(SpiBench, FastPollsSendTheCommandOnceAndReadOnlyTheReadyBitOfEachStatusByte) {
    bench.setFastMode(true);
    for (const FastPollCase& c : kFastPolls) {
        auto owned = statusPart(c, 3);
        DataLineCounter& part = *owned;
        bench.usePart(std::move(owned));
        BypassEnable(run);
        part.reads = 0;
        EXPECT_TRUE(c.poll(run)) << c.name;
        EXPECT_EQ(part.reads, 4) << c.name << ": one read of the data line a status byte";
        BypassDisable(run);
        // One frame: the command and four whole status bytes, chip select held throughout.
        const auto& frames = part.part().frames();
        ASSERT_EQ(frames.size(), 1u) << c.name;
        EXPECT_EQ(frames[0].size(), 5u) << c.name;
        EXPECT_EQ(frames[0][0], c.command) << c.name;
        EXPECT_EQ(part.part().brokenFrames(), 0) << c.name;
    }
    EXPECT_EQ(bench.output(), "");
}

TEST_F(SpiBench, FastPollOfAPartThatStaysBusyEndsOnceTheDefaultsLongestWaitHasPassed) {
    bench.setFastMode(true);
    for (const FastPollCase& c : kFastPolls) {
        auto owned = statusPart(c, 1L << 30);
        DataLineCounter& part = *owned;
        bench.usePart(std::move(owned));
        BypassEnable(run);
        const std::uint64_t start = bench.machine().clock().microseconds();
        EXPECT_FALSE(c.poll(run)) << c.name;
        const std::uint64_t waited = bench.machine().clock().microseconds() - start;
        BypassDisable(run);
        EXPECT_GE(waited, c.boundUs) << c.name;
        // Given up within a change of the refresh toggle and a status byte or two.
        EXPECT_LE(waited, c.boundUs + 50) << c.name;
        EXPECT_EQ(part.part().frames().size(), 1u) << c.name;
        EXPECT_EQ(part.part().brokenFrames(), 0) << c.name;
    }
    EXPECT_EQ(bench.output(),
              "Exceeded maximum wait time to program a single page"
              "Exceeded maximum wait time to program a single page");
}

TEST_F(SpiBench, PromPinsSwitchTheWindowAndAStuckRegisterIsReported) {
    EXPECT_EQ(enable_prom(run, 0x322), NVBOOL_True);
    EXPECT_EQ(bench.reg(sim::nvreg::kPromEnable), 0u);
    EXPECT_EQ(disable_prom(run, 0x322), NVBOOL_True);
    EXPECT_EQ(bench.reg(sim::nvreg::kPromEnable), 1u);
    EXPECT_EQ(bench.output(), "");

    NvBench stuck("\"faults\": [\"prom-stuck\"]");
    EXPECT_EQ(enable_prom(stuck.run(), 0x20), NVBOOL_False);
    EXPECT_EQ(stuck.output(), "Error: Could not enable the PROM pins!\n");
}

TEST_F(SpiBench, SerialControlNeedsBit20OfTheBusControlRegister) {
    auto part = std::make_unique<LinePart>(true);
    LinePart& lines = *part;
    bench.usePart(std::move(part));
    bench.setReg(sim::nvreg::kBusControl, 0);
    BypassEnable(run);
    AssertChipSelect(run);
    SendSerialData(run, 0xFF);
    EXPECT_TRUE(lines.log.empty()) << "the lines are not driven";
    EXPECT_EQ(bench.reg(kSerialControl), 0u);
}

}  // namespace
}  // namespace vorlex
