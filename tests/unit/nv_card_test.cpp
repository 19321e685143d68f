// The simulated NVIDIA card: the PROM window works only as the chip allows it, and each card
// of a machine keeps its own registers and part.
#include <gtest/gtest.h>

#include "nv_images.h"
#include "sim/machine_file.h"
#include "sim/nv_card.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

using namespace sim::nvreg;
using test::Bytes;

// Two cards of the same device id, a parallel and a serial part, each with its own image.
const char* const kTwoCards = R"({ "cards": [
  { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "SST39VF512", "rom": "a.rom",
    "host_clock": "0x30000000" },
  { "vendor": "nvidia", "device": "0x0322", "bus": 2, "slot": 0, "flash": "M25P05", "rom": "b.rom", "boot": true }
] })";

// Each test gets a fresh machine with two cards, so register writes never carry over from one test
// to the next. Index 0 is the parallel SST39VF512 holding image a and index 1 the serial M25P05
// holding image b, in the order of kTwoCards.
struct CardBench : ::testing::Test {
    test::ScratchDir dir;
    Bytes a = test::makeNvImage(0x10000, 0x0322, 1);
    Bytes b = test::makeNvImage(0x10000, 0x0322, 2);
    std::unique_ptr<sim::Machine> machine;

    void SetUp() override {
        // The image files are written first because the machine description names them, relative
        // to the directory passed to parseMachine.
        dir.write("a.rom", a);
        dir.write("b.rom", b);
        machine = std::make_unique<sim::Machine>(sim::parseMachine(kTwoCards, "test machine", dir.path().string()));
    }
    // A cast to a reference throws std::bad_cast for a card of another type, so a wrong index or
    // vendor ends the test instead of giving a null pointer.
    sim::NvCard& card(int i) { return dynamic_cast<sim::NvCard&>(machine->card(static_cast<std::size_t>(i))); }
    std::uint32_t read(int i, std::uint32_t offset, int width = 4) { return card(i).memoryRead(0, offset, width); }
    void write(int i, std::uint32_t offset, std::uint32_t value, int width = 4) { card(i).memoryWrite(0, offset, width, value); }
    // Reads reach the part only when both hold: the access bit is set in kBusControl and
    // kPromEnable is 0. The first write replaces the whole register.
    void openPromWindow(int i) {
        write(i, kBusControl, kPromAccess);
        write(i, kPromEnable, 0);
    }
};

TEST_F(CardBench, PromWindowNeedsBit20AndTheEnabledPins) {
    EXPECT_EQ(read(0, kPromWindow + 0, 1), 0u) << "pins disabled at power-up";
    write(0, kPromEnable, 0);
    EXPECT_EQ(read(0, kPromWindow + 0, 1), 0u) << "bit 20 of 0x200 still clear";
    write(0, kBusControl, kPromAccess);
    // The image starts with 55 AA, so a 0 here can only come from a closed window.
    EXPECT_EQ(read(0, kPromWindow + 0, 1), 0x55u);
    EXPECT_EQ(read(0, kPromWindow + 1, 1), 0xAAu);
    EXPECT_EQ(read(0, kPromWindow + 0x1234, 1), a[0x1234]);
    write(0, kPromEnable, kPromDisabled);
    EXPECT_EQ(read(0, kPromWindow + 0x1234, 1), 0u);
}

TEST_F(CardBench, DisabledWindowDropsWrites) {
    // The JEDEC software-ID entry written while the pins are disabled does nothing.
    write(0, kBusControl, kPromAccess);
    // Had these three byte writes reached the part, it would be in ID mode and offset 0 would give
    // its maker code rather than 0x55.
    for (auto [addr, value] : {std::pair{0x5555u, 0xAAu}, {0x2AAAu, 0x55u}, {0x5555u, 0x90u}})
        write(0, kPromWindow + addr, value, 1);
    write(0, kPromEnable, 0);
    EXPECT_EQ(read(0, kPromWindow + 0, 1), 0x55u) << "the part is still in read mode";
}

TEST_F(CardBench, SerialPartIsReadThroughTheWindowOnlyWithBypassOff) {
    openPromWindow(1);
    EXPECT_EQ(read(1, kBootStraps) & kStrapsSerialRom, kStrapsSerialRom);
    EXPECT_EQ(read(0, kBootStraps) & kStrapsSerialRom, 0u);
    // The addresses include both ends of the 64 KiB image, 0 and 0xFFFF.
    for (std::uint32_t addr : {0u, 1u, 0x80u, 0xFFFFu}) EXPECT_EQ(read(1, kPromWindow + addr, 1), b[addr]) << addr;
    write(1, kSerialControl, kSerialBypass | kSerialChipSelect);
    EXPECT_EQ(read(1, kPromWindow + 0, 1), 0xFFu) << "with bypass on the chip does not drive the part";
}

TEST_F(CardBench, TwoCardsOfOneDeviceIdKeepTheirOwnState) {
    // The description gives no bases, so the simulator has to hand out two different ones.
    EXPECT_NE(card(0).barBase(0), card(1).barBase(0));
    openPromWindow(0);
    EXPECT_EQ(read(1, kPromWindow + 0, 1), 0u) << "the other card's pins are still disabled";
    write(0, kHostClock, 0x00000001);
    EXPECT_EQ(card(0).hostClock(), 0x00000001u);
    EXPECT_EQ(card(1).hostClock(), 0x00000000u) << "machine-file default";
    EXPECT_EQ(*card(0).partContents(), a);
    EXPECT_EQ(*card(1).partContents(), b);
}

TEST_F(CardBench, HostClockStartsAtTheMachineFileValueAndStrapsAreReadOnly) {
    EXPECT_EQ(read(0, kHostClock), 0x30000000u);
    EXPECT_EQ(card(0).hostClock(), 0x30000000u);
    // Tries to make the parallel card look serial; the strap bit must still read 0.
    write(0, kBootStraps, kStrapsSerialRom);
    EXPECT_EQ(read(0, kBootStraps) & kStrapsSerialRom, 0u);
}

TEST(CardFaults, StuckPromEnableAndRefusedMappings) {
    test::ScratchDir dir;
    sim::Machine machine(sim::parseMachine(R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0,
        "flash": "SST39VF512", "faults": ["prom-stuck", "no-map:registers"] } ] })", "test machine", dir.path().string()));
    auto& c = dynamic_cast<sim::NvCard&>(machine.card(0));
    c.memoryWrite(0, kBusControl, 4, kPromAccess);
    c.memoryWrite(0, kPromEnable, 4, 0);
    // With prom-stuck the write of 0 is lost, so the register still reads disabled and the window
    // returns 0 although the access bit is set.
    EXPECT_EQ(c.memoryRead(0, kPromEnable, 4), kPromDisabled);
    EXPECT_EQ(c.memoryRead(0, kPromWindow, 1), 0u);
    // The no-map:registers fault covers BAR 0 only; BAR 1 of the same card can still be mapped.
    EXPECT_TRUE(c.refusesMapping(c.barBase(0), 0x2000000));
    EXPECT_FALSE(c.refusesMapping(c.barBase(1), 0x1000));
}

}  // namespace
}  // namespace vorlex
