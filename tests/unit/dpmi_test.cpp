/*
 * Checks mapping and releasing of physical memory windows, with a fake platform that refuses the
 * mapping and with a simulated machine that grants it. On the simulator, direct addressing is
 * switched on before a window is read, and a read outside a window or after its release raises
 * SimulationStop.
 */
#include "platform/dpmi.h"

#include <gtest/gtest.h>

#include "app/run.h"
#include "fake_platform.h"
#include "sim/machine.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

TEST(RomMap, RefusedMappingGivesNull) {
    test::FakePlatform platform;
    vorlex::Run run(platform);
    const ByteView rom = RomMap(run, 0xD0000000);
    EXPECT_FALSE(rom);
    // The request is filled in even though it is refused, so the size can still be read from the
    // run.
    EXPECT_EQ(run.plat.mi.size, kRomMapSize);
    EXPECT_EQ(platform.console, "") << "RomMap prints nothing";
}

TEST(RomMap, MapsOneHundredTwentyEightKilobytesAtTheAddress) {
    test::SimHarness sim("{}");
    vorlex::Run run(sim.platform());
    run.platform.setDirectAddressing(true);
    const ByteView rom = RomMap(run, 0xD0000000);
    ASSERT_TRUE(rom);
    EXPECT_EQ(rom.window()->size(), 0x20000u);
    EXPECT_EQ(rom.address(), 0xD0000000u);
    EXPECT_EQ(run.plat.mi.address, 0xD0000000u);
    EXPECT_EQ(static_cast<std::uint8_t>(rom[0x1FFFF]), 0xFF) << "nobody decodes there";
    // Valid offsets run from 0 to 0x1FFFF, so 0x20000 is the first one past the window.
    EXPECT_THROW(static_cast<void>(static_cast<std::uint8_t>(rom[0x20000])), sim::SimulationStop);
}

TEST(RomMap, TwoWindowsAreIndependent) {
    test::SimHarness sim("{}");
    vorlex::Run run(sim.platform());
    run.platform.setDirectAddressing(true);
    const ByteView first = RomMap(run, 0xD0000000);
    const ByteView second = RomMap(run, 0xE0000000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(RomUnmap(run, first), 1);
    EXPECT_EQ(static_cast<std::uint8_t>(second[0]), 0xFF);
    EXPECT_THROW(static_cast<void>(static_cast<std::uint8_t>(first[0])), sim::SimulationStop)
        << "a released window is a program fault";
    EXPECT_EQ(RomUnmap(run, first), 0) << "releasing twice fails";
}

// A platform that serves one run after another lets the released windows go between them,
// and only those: a window still mapped keeps working and can still be released once.
TEST(RomMap, ReleasedWindowsAreForgottenBetweenRunsTheMappedOnesStay) {
    test::SimHarness sim("{}");
    vorlex::Run run(sim.platform());
    run.platform.setDirectAddressing(true);
    const ByteView kept = RomMap(run, 0xD0000000);
    ASSERT_TRUE(kept);
    // Three mapped and released windows leave something to forget, while only the first window
    // stays live.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RomUnmap(run, RomMap(run, 0xE0000000)), 1);
    EXPECT_EQ(sim.platform().liveWindows(), 1u);
    sim.platform().forgetReleasedWindows();
    EXPECT_EQ(sim.platform().liveWindows(), 1u);
    EXPECT_EQ(static_cast<std::uint8_t>(kept[0x1FFFF]), 0xFF);
    // Mapping again after the cleanup shows that the older view and the new one remain separate:
    // each is read and released on its own.
    const ByteView next = RomMap(run, 0xE0000000);
    ASSERT_TRUE(next);
    EXPECT_EQ(static_cast<std::uint8_t>(next[0]), 0xFF);
    EXPECT_EQ(RomUnmap(run, kept), 1);
    EXPECT_EQ(RomUnmap(run, kept), 0) << "releasing twice still fails";
    EXPECT_EQ(RomUnmap(run, next), 1);
    EXPECT_EQ(sim.platform().liveWindows(), 0u);
}

TEST(Mmap, RefusalIsReported) {
    test::FakePlatform platform;
    vorlex::Run run(platform);
    EXPECT_EQ(mmap(run, 0xD0000000, 0x2000000), nullptr);
    // Unlike RomMap, mmap prints the failure itself as well as returning null.
    EXPECT_EQ(platform.console, "mapping physical address failed\n");
}

}  // namespace
}  // namespace vorlex
