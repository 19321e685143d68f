// The step every serial write routine is made of: the accesses that send an instruction, in
// their order, and the two waits after it with their messages and time limits. The windows
// here are scripted: they log every access and answer busy or idle as the case says.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ati/sflash.h"
#include "ati/sflash_step.h"
#include "seprom_bench.h"
#include "sim/clock.h"

namespace vorlex {
namespace {

using testing::BenchPart;
using testing::SepromBench;

// The top byte and the low half are nonzero so that a case shows what becomes of them: selecting
// instruction 0x06 turns 0x5A00A5C3 into 0x0006A5C3, with the low half kept, the instruction in
// bits 16 to 23 and the top byte cleared.
constexpr std::uint32_t kEntryCntl2 = 0x5A00A5C3;
constexpr std::uint32_t kControllerBusyFlags = 0x1100;
constexpr std::uint8_t kPartBusy = 0x01;
constexpr std::uint64_t kNsPerMs = 1000000;
constexpr std::uint64_t kNsPerTick = 54945055;  // 18.2 BIOS ticks a second

// The controller's two registers and the ROM window's byte 0, as the routines see them.
struct ScriptedController {
    explicit ScriptedController(sim::Machine& m) : machine(m) {}

    sim::Machine& machine;
    // Stays as the case sets it, however often it is polled, so a wait on a busy controller can
    // end by its limit alone.
    bool controllerBusy = false;
    std::uint8_t status = 0;  // what a status read answers
    // Holds the last value written, starting from the entry value.
    std::uint32_t cntl2 = kEntryCntl2;
    std::vector<std::string> log;
    // Entry i belongs to entry i of log; note() appends to both, and whoever clears one must clear
    // the other.
    std::vector<std::uint64_t> when;  // the machine's time of each logged access

    // Callers charge the access's cost first, so the time recorded is that of its end. A format
    // with a single conversion leaves b unused.
    void note(const char* format, std::uint32_t a, std::uint32_t b = 0) {
        char line[48];
        std::snprintf(line, sizeof line, format, a, b);
        log.emplace_back(line);
        when.push_back(machine.clock().nanoseconds());
    }
};

// The register and ROM windows share one controller, so their accesses land in a single log and
// the order between them can be checked. The controller must outlive both.
class ScriptedWindow : public Window {
public:
    ScriptedWindow(ScriptedController& c, bool registers) : c_(c), registers_(registers) {}
    std::uint8_t read8(std::uint32_t offset) override {
        // Charging the read moves the machine's clock on, so polling a busy answer uses up time.
        c_.machine.cost(sim::kCosts.mmioRead);
        c_.note("r8 %x", offset);
        return c_.status;
    }
    void write8(std::uint32_t offset, std::uint8_t value) override {
        c_.machine.cost(sim::kCosts.mmioWrite);
        c_.note("w8 %x %02x", offset, value);
    }
    std::uint32_t read32(std::uint32_t offset) override {
        c_.machine.cost(sim::kCosts.mmioRead);
        c_.note("r32 %x", offset);
        // Any other register reads as controller status: the busy flags or 0, never the value last
        // written there.
        if (offset == kSepromCntl2) return c_.cntl2;
        return c_.controllerBusy ? kControllerBusyFlags : 0;
    }
    void write32(std::uint32_t offset, std::uint32_t value) override {
        c_.machine.cost(sim::kCosts.mmioWrite);
        c_.note("w32 %x %08x", offset, value);
        if (offset == kSepromCntl2) c_.cntl2 = value;
    }
    std::uint32_t linearAddress() const override { return registers_ ? 0xE0000000 : 0xC0000; }
    std::uint32_t size() const override { return 0x20000; }

private:
    ScriptedController& c_;
    // Decides the linear address and nothing else; both windows log and answer alike.
    bool registers_;
};

// The member order matters: the controller takes the bench's machine, and the windows take the
// controller, so each must be built after what it refers to.
struct StepRig {
    StepRig() : bench(BenchPart{"M25P05"}), controller(bench.machine()), reg(controller, true), rom(controller, false) {
        port = sfOpen(RegView(&reg), ByteView(&rom));
        // Drops what sfOpen did, so index 0 is the first access of the call under test. The cases
        // expect no read of 1c4 although A5C3 appears in the values written there, so that half
        // was picked up while opening.
        controller.log.clear();
        controller.when.clear();
    }
    SepromBench bench;  // for its run and machine clock only
    ScriptedController controller;
    ScriptedWindow reg;
    ScriptedWindow rom;
    SfPort port;
};

// The limits and messages differ so that a result tells which wait ran out: 91 units for the
// controller, 182 for the part.
const SfWaits kBothWaits{.controllerLimit = kSfLimit1s,
                         .controllerMessage = "controller",
                         .partLimit = kSfLimit2s,
                         .partMessage = "part"};

struct OrderCase {
    const char* name;
    SfInstruction instruction;
    SfWaits waits;
    // The whole log, not an excerpt: an extra, missing or swapped access fails the case.
    std::vector<std::string> accesses;
};

// In the first case the operation goes to 1c0, instruction 0x06 to 1c4, and the write to ROM byte
// 0 starts it. One read of 1c0 finds the controller idle; then status mode (09000010) and
// instruction 0x05 are selected and byte 0 is read once. Without an instruction the 1c4 write
// drops out, and without a part limit so does everything after the controller poll.
const OrderCase kOrderCases[] = {
    {"InstructionSelectedThenBothWaits",
     {.operation = kSfOpInstruction, .instruction = kSpiWriteEnable},
     kBothWaits,
     {"w32 1c0 09000001", "w32 1c4 0006a5c3", "w8 0 00", "r32 1c0", "w32 1c0 09000010", "w32 1c4 0005a5c3",
      "r8 0"}},
    {"KickFirstAsTheSstRoutineDoes",
     {.operation = kSfOpInstruction, .instruction = kSpiChipEraseSst, .kickFirst = true},
     kBothWaits,
     {"w8 0 00", "w32 1c0 09000001", "w32 1c4 0060a5c3", "w8 0 00", "r32 1c0", "w32 1c0 09000010",
      "w32 1c4 0005a5c3", "r8 0"}},
    {"ControllersOwnInstructionLeavesCntl2Alone",
     {.operation = kSfOpInstruction},
     {.controllerLimit = kSfLimit2s, .controllerMessage = "controller"},
     {"w32 1c0 09000001", "w8 0 00", "r32 1c0"}},
    {"StatusWriteWithoutPartWait",
     {.operation = kSfOpWriteStatus, .instruction = kSpiWriteStatus},
     {.controllerLimit = kSfLimit2s, .controllerMessage = "controller"},
     {"w32 1c0 09000008", "w32 1c4 0001a5c3", "w8 0 00", "r32 1c0"}},
    {"PartWaitOnTheControllersOwnStatus",
     {.operation = kSfOpInstruction},
     {.controllerLimit = kSfLimit2s,
      .controllerMessage = "controller",
      .partLimit = kSfLimit2s,
      .partMessage = "part",
      .partBit = kSfOwnBusy,
      .selectStatus = false},
     {"w32 1c0 09000001", "w8 0 00", "r32 1c0", "w32 1c0 09000010", "r8 0"}},
};

class SfStepOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SfStepOrderTest, SendsEachAccessOnceInItsPlace) {
    const OrderCase& c = GetParam();
    StepRig rig;
    // Null means that no wait ran out. The rig answers idle by default, so each wait ends at its
    // first poll and the log has a fixed length.
    EXPECT_EQ(sfSend(rig.bench.run(), rig.port, c.instruction, c.waits), nullptr);
    EXPECT_EQ(rig.controller.log, c.accesses);
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Forms, SfStepOrderTest, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& p) { return std::string(p.param.name); });

TEST(SfStep, SettleDelayFallsBetweenTheInstructionAndTheStartingKick) {
    StepRig rig;
    constexpr unsigned kSettle = 10;
    ASSERT_EQ(sfSend(rig.bench.run(), rig.port,
                     {.operation = kSfOpInstruction, .instruction = kSpiChipErase, .settleMs = kSettle},
                     {.controllerLimit = kSfLimit2s, .controllerMessage = "controller"}),
              nullptr);
    const std::vector<std::string> expected = {"w32 1c0 09000001", "w32 1c4 00c7a5c3", "w8 0 00", "r32 1c0"};
    // Must stop the test on a mismatch, because the indexes below count on entry 1 being the
    // instruction write and entry 2 the kick.
    ASSERT_EQ(rig.controller.log, expected);
    EXPECT_GE(rig.controller.when[2] - rig.controller.when[1], kSettle * kNsPerMs);
    // Keeps the delay out of the gap before the instruction write; the check above alone would not
    // notice a second delay there.
    EXPECT_LT(rig.controller.when[1] - rig.controller.when[0], kNsPerMs);
}

// Which wait runs out, and when: the limits are in 91-a-second units, the machine's BIOS
// ticks come 18.2 a second.
TEST(SfStep, BusyControllerEndsWithItsMessageAfterItsLimitAndThePartIsNotPolled) {
    StepRig rig;
    rig.controller.controllerBusy = true;
    // Taken once the rig is open, so the time spent in sfOpen does not count towards the limit.
    const std::uint64_t start = rig.bench.machine().clock().nanoseconds();
    const char* message = sfSend(rig.bench.run(), rig.port, {.operation = kSfOpInstruction}, kBothWaits);
    const std::uint64_t ticks = (rig.bench.machine().clock().nanoseconds() - start) / kNsPerTick;
    EXPECT_STREQ(message, "controller");
    // 91 units are one second, or 18.2 ticks, which the division cuts to 18; the upper bound
    // leaves room for a limit counted in whole ticks.
    EXPECT_GE(ticks, 18u);  // 91 units
    EXPECT_LE(ticks, 20u);
    // Selecting status mode comes before the part's first poll under these waits, so its absence
    // shows that the second wait never began.
    for (const std::string& access : rig.controller.log) EXPECT_NE(access, "w32 1c0 09000010");
}

TEST(SfStep, BusyPartEndsWithItsMessageAfterItsLimit) {
    StepRig rig;
    // The controller stays idle, so its wait ends at the first poll and nearly all the time
    // measured belongs to the part's limit.
    rig.controller.status = kPartBusy;
    const std::uint64_t start = rig.bench.machine().clock().nanoseconds();
    const char* message = sfSend(rig.bench.run(), rig.port, {.operation = kSfOpInstruction}, kBothWaits);
    const std::uint64_t ticks = (rig.bench.machine().clock().nanoseconds() - start) / kNsPerTick;
    EXPECT_STREQ(message, "part");
    // Two seconds are 36.4 ticks, cut to 36.
    EXPECT_GE(ticks, 36u);  // 182 units
    EXPECT_LE(ticks, 38u);
}

TEST(SfStep, AwaitAloneStartsNothing) {
    StepRig rig;
    EXPECT_EQ(sfAwait(rig.bench.run(), rig.port, kBothWaits), nullptr);
    // The same tail as in the first order case, from the controller poll on. The two writes select
    // the status read; there is no write to ROM byte 0, which is what would start an instruction.
    const std::vector<std::string> expected = {"r32 1c0", "w32 1c0 09000010", "w32 1c4 0005a5c3", "r8 0"};
    EXPECT_EQ(rig.controller.log, expected);
}

}  // namespace
}  // namespace vorlex
