// Every bounded wait of the serial write routines, with its message and its time limit: the
// controller (or the part) answers busy for good from one poll on, once for each poll of a
// whole write, and the messages the routine gives up with, in order, and how long it waited
// each time, are compared with the routine's table. In the fast mode the same waits end with
// the same messages, after the part's datasheet maximum where the routine knows one.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ati/sflash.h"
#include "ati/sflash_ops.h"
#include "seprom_bench.h"
#include "sim/clock.h"

namespace vorlex {
namespace {

using testing::BenchPart;
using testing::SepromBench;

constexpr std::uint32_t kEntryCntl2 = 0x5A00A5C3;  // no instruction selected
constexpr std::uint32_t kControllerBusyFlags = 0x1100;
constexpr std::uint32_t kInstructionShift = 16;
constexpr std::uint64_t kNsPerSecond = 1000000000;
// A busy poll stands for this much time, so that a ten-minute limit takes few polls.
constexpr std::uint64_t kBusyPollNs = 10000000;
constexpr std::uint32_t kWindowBytes = 0x20000;

// A serial part behind the controller, reduced to what decides the waits: read mode and page
// programs reach an array of cells, status reads answer the write latch and the busy bit in
// the part's format (instruction 0x05 selected) or the controller's own, and a kick with the
// write-enable instruction (or the controller's own) sets the latch, one with an erase
// instruction clears it. From a chosen poll on, the controller or the part stays busy.
class WaitModel : public Window {
public:
    enum class Hang { Controller, Part };
    WaitModel(sim::Machine& machine, bool registers, WaitModel* shared)
        : machine_(machine), registers_(registers), s_(shared ? shared->s_ : own_) {}

    void hangFrom(Hang what, int poll) {
        s_->hang = what;
        s_->hangFromPoll = poll;
    }
    void startProtected() { s_->blockProtected = true; }

    std::uint8_t read8(std::uint32_t offset) override {
        machine_.cost(sim::kCosts.mmioRead);
        if (operation() != kSfOpReadStatus) return s_->cells[offset];
        const bool busy = s_->hang == Hang::Part && ++s_->polls > s_->hangFromPoll;
        if (busy) machine_.cost(kBusyPollNs);
        if (instruction() == kSpiReadStatus)
            return static_cast<std::uint8_t>((s_->latch ? kSfStatusWriteEnabled : 0) | (busy ? kSfStatusBusy : 0) |
                                             (s_->blockProtected ? kSfStatusBlockProtect : 0));
        return static_cast<std::uint8_t>((s_->latch ? kSfOwnWriteEnabled : 0) | (busy ? kSfOwnBusy : 0));
    }
    void write8(std::uint32_t offset, std::uint8_t value) override {
        machine_.cost(sim::kCosts.mmioWrite);
        const std::uint32_t op = operation();
        if (op == kSfOpPage128 || op == kSfOpPage256 || op == kSfOpReadMode) {
            s_->cells[offset] = value;  // a kick in read mode lands in the cells too
            return;
        }
        if (op == kSfOpWriteStatus) s_->blockProtected = false;
        if (op != kSfOpInstruction) return;
        const std::uint32_t i = instruction();
        if (i == kSpiWriteEnable || i == 0) s_->latch = true;
        if (i == kSpiChipErase || i == kSpiChipEraseAtmel || i == kSpiChipEraseSst) {
            s_->latch = false;
            s_->cells.assign(kWindowBytes, 0xFF);
        }
    }
    std::uint32_t read32(std::uint32_t offset) override {
        machine_.cost(sim::kCosts.mmioRead);
        if (offset == kSepromCntl2) return s_->cntl2;
        const bool busy = s_->hang == Hang::Controller && ++s_->polls > s_->hangFromPoll;
        if (!busy) return s_->cntl1;
        machine_.cost(kBusyPollNs);
        return s_->cntl1 | kControllerBusyFlags;
    }
    void write32(std::uint32_t offset, std::uint32_t value) override {
        machine_.cost(sim::kCosts.mmioWrite);
        if (offset == kSepromCntl2) s_->cntl2 = value;
        if (offset != kSepromCntl1) return;
        // Leaving a page program ends it and clears the latch.
        if (operation() == kSfOpPage128 || operation() == kSfOpPage256) s_->latch = false;
        s_->cntl1 = value;
    }
    std::uint32_t linearAddress() const override { return registers_ ? 0xE0000000 : 0xC0000; }
    std::uint32_t size() const override { return kWindowBytes; }

private:
    struct State {
        std::uint32_t cntl1 = kSfPrescale;
        std::uint32_t cntl2 = kEntryCntl2;
        std::vector<std::uint8_t> cells = std::vector<std::uint8_t>(kWindowBytes, 0xFF);
        bool latch = false;
        bool blockProtected = false;
        Hang hang = Hang::Controller;
        int hangFromPoll = 1 << 30;
        int polls = 0;
    };
    std::uint32_t operation() const { return s_->cntl1 & 0x00FFFFFF; }
    std::uint32_t instruction() const { return (s_->cntl2 >> kInstructionShift) & 0xFF; }

    sim::Machine& machine_;
    bool registers_;
    std::shared_ptr<State> own_ = std::make_shared<State>();
    std::shared_ptr<State> s_;
};

struct Wait {
    std::string message;
    unsigned seconds;  // its limit, as the time the routine waited, to the nearest second
};
bool operator==(const Wait& a, const Wait& b) { return a.message == b.message && a.seconds == b.seconds; }
void PrintTo(const Wait& w, std::ostream* os) { *os << '"' << w.message << "\" " << w.seconds << " s"; }

struct RoutineWaits {
    const char* name;
    SFWriteRoutine write;
    DWORD length;
    bool startProtected;
    std::vector<Wait> controllerWaits;  // in the order the routine meets them
    std::vector<Wait> partWaits;
    std::vector<Wait> fastPartWaits = {};  // empty: as partWaits
};

// Each poll of a whole write, in turn, starts the hang; the routine's answers, in order,
// with repeats of the same wait (one poll later) left out.
std::vector<Wait> waitsOf(const RoutineWaits& c, WaitModel::Hang hang, bool fast = false) {
    std::vector<Wait> found;
    for (int poll = 0;; ++poll) {
        SepromBench bench(BenchPart{"M25P05"});  // for its run and clock: a fresh hour each time
        bench.setFastMode(fast);
        WaitModel reg(bench.machine(), true, nullptr);
        WaitModel rom(bench.machine(), false, &reg);
        if (c.startProtected) reg.startProtected();
        reg.hangFrom(hang, poll);
        const std::vector<std::uint8_t> image(c.length, 0x5A);
        const std::uint64_t start = bench.machine().clock().nanoseconds();
        const char* message = c.write(bench.run(), RegView(&reg), ByteView(&rom), image.data(), c.length);
        const std::uint64_t elapsed = bench.machine().clock().nanoseconds() - start;
        if (message == nullptr) return found;  // the hang came after the write's last poll
        const Wait w{message, static_cast<unsigned>((elapsed + kNsPerSecond / 2) / kNsPerSecond)};
        if (found.empty() || !(found.back() == w)) found.push_back(w);
        if (poll > 2000) {
            ADD_FAILURE() << "the write never ends";
            return found;
        }
    }
}

const RoutineWaits kRoutines[] = {
    {"ATMEL", SFWriteATMEL, 128, false,
     {{"timeout 1: poll idle after write enable", 2},
      {"timeout: poll idle after bulk erase", 2},
      {"timeout 2: poll idle after write enable", 2},
      {"timeout : poll asic idle after rom write", 600}},
     {{"timeout 1: poll rom idle after write enable", 2},
      {"timeout: poll rom idle after bulk erase", 600},
      {"timeout : poll rom idle after rom write", 600}}},
    {"ST", SFWriteST, 128, false,
     {{"timeout 1: poll idle after write enable", 2},
      {"timeout: poll idle after bulk erase", 2},
      {"timeout 2: poll idle after write enable", 2},
      {"timeout : poll asic idle after rom write", 600}},
     {{"timeout 1: poll rom idle after write enable", 2},
      {"timeout : poll rom idle after bulk erase", 600},
      {"timeout : poll rom idle after rom write", 600}}},
    {"PMC", SFWritePMC, 128, false,
     {{"timeout 1: poll idle after write enable", 2},
      {"timeout: poll idle after bulk erase", 2},
      {"timeout 2: poll idle after write enable", 2},
      {"timeout : poll asic idle after rom write", 600}},
     {{"timeout 1: poll rom idle after write enable", 2},
      {"timeout : poll rom idle after bulk erase", 600},
      {"timeout : poll rom idle after rom write", 600}}},
    {"SST", SFWriteSST, 1, true,
     {{"timeout: poll idle after EWSR", 2},
      {"timeout: poll idle after WRSR", 2},
      {"timeout 1: poll idle after write enable", 2},
      {"timeout: poll idle after bulk erase", 2},
      {"timeout 2: poll idle after write enable", 600},
      {"timeout : poll asic idle after rom write", 600}},
     {{"timeout 1: poll rom idle after write enable", 2},
      {"timeout: poll rom idle after bulk erase", 10},
      {"timeout : poll rom idle after rom write", 600}},
     // The SST25VF512's chip erase (100 ms) and byte program (20 us) at most.
     {{"timeout 1: poll rom idle after write enable", 2},
      {"timeout: poll rom idle after bulk erase", 0},
      {"timeout : poll rom idle after rom write", 0}}},
    {"ISSI", SFWriteISSI, 256, false,
     {{"timeout : not idle after write enable", 2}, {"timeout : asic not idle after rom write", 2}},
     {{"timeout : rom not idle after rom write", 2}}},
};

class SerialWriteWaitsTest : public ::testing::TestWithParam<RoutineWaits> {};

TEST_P(SerialWriteWaitsTest, BusyControllerEndsEachWaitWithItsMessageAfterItsLimit) {
    EXPECT_EQ(waitsOf(GetParam(), WaitModel::Hang::Controller), GetParam().controllerWaits);
}

TEST_P(SerialWriteWaitsTest, BusyPartEndsEachWaitWithItsMessageAfterItsLimit) {
    EXPECT_EQ(waitsOf(GetParam(), WaitModel::Hang::Part), GetParam().partWaits);
}

TEST_P(SerialWriteWaitsTest, FastModeBusyControllerEndsEachWaitAsWithout) {
    EXPECT_EQ(waitsOf(GetParam(), WaitModel::Hang::Controller, true), GetParam().controllerWaits);
}

TEST_P(SerialWriteWaitsTest, FastModeBusyPartEndsEachWaitWithItsMessageAfterTheDatasheetMaximum) {
    const RoutineWaits& c = GetParam();
    EXPECT_EQ(waitsOf(c, WaitModel::Hang::Part, true), c.fastPartWaits.empty() ? c.partWaits : c.fastPartWaits);
}

INSTANTIATE_TEST_SUITE_P(Routines, SerialWriteWaitsTest, ::testing::ValuesIn(kRoutines),
                         [](const ::testing::TestParamInfo<RoutineWaits>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorlex
