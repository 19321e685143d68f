/*
 * Checks PCI configuration access from two sides. A fake platform records each request and answers
 * with a status and value the test sets, which covers register alignment and error results. A
 * simulated machine built from a JSON device list then answers reads for present and absent
 * devices, through the PCI_ functions and the mech1 ones. Either platform is wrapped in a Run,
 * which the access functions take.
 */
#include "platform/pcilib.h"

#include <gtest/gtest.h>

#include "app/run.h"
#include "fake_platform.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

using test::FakePlatform;

struct AlignmentCase {
    const char* name;
    int width;
    std::uint8_t asked;
    std::uint8_t passed;
};

class PciAlignment : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(PciAlignment, ReadsAndWritesPassTheAlignedRegister) {
    const AlignmentCase& c = GetParam();
    FakePlatform platform;
    vorlex::Run run(platform);
    if (c.width == 1) {
        PCI_rb(run, 1, 0x08, c.asked);
        PCI_wb(run, 1, 0x08, c.asked, 0x12);
    } else if (c.width == 2) {
        PCI_rw(run, 1, 0x08, c.asked);
        PCI_ww(run, 1, 0x08, c.asked, 0x1234);
    } else {
        PCI_rd(run, 1, 0x08, c.asked);
        PCI_wd(run, 1, 0x08, c.asked, 0x12345678);
    }
    // One read and one write, each passed on as a single request; stopping here keeps the loop
    // from succeeding on an empty list.
    ASSERT_EQ(platform.requests.size(), 2u);
    for (const auto& r : platform.requests) {
        EXPECT_EQ(r.reg, c.passed);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.bus, 1);
        EXPECT_EQ(r.devfn, 0x08);
    }
}

// Words drop bit 0 and dwords bits 0 and 1: 0x03 & ~1 = 0x02, 0x1B & ~3 = 0x18.
INSTANTIATE_TEST_SUITE_P(Registers, PciAlignment,
                         ::testing::Values(AlignmentCase{"byte_unchanged", 1, 0x31, 0x31},
                                           AlignmentCase{"word_03_reads_02", 2, 0x03, 0x02},
                                           AlignmentCase{"word_even", 2, 0x04, 0x04},
                                           AlignmentCase{"dword_1b_reads_18", 4, 0x1B, 0x18},
                                           AlignmentCase{"dword_31_reads_30", 4, 0x31, 0x30}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PciAccess, BadRegisterStatusGivesAllOnesWhateverTheValue) {
    FakePlatform platform;
    platform.configStatus = kPciBadRegisterNumber;
    // Not all ones, so the results below must come from the status.
    platform.configValue = 0x12345678;
    vorlex::Run run(platform);
    EXPECT_EQ(PCI_rb(run, 0, 0, 0), 0xFF);
    EXPECT_EQ(PCI_rw(run, 0, 0, 0), 0xFFFF);
    EXPECT_EQ(PCI_rd(run, 0, 0, 0), 0xFFFFFFFFu);
}

TEST(PciAccess, SuccessReturnsTheValue) {
    FakePlatform platform;
    platform.configValue = 0x87654321;
    vorlex::Run run(platform);
    EXPECT_EQ(PCI_rd(run, 0, 0, 0), 0x87654321u);
}

TEST(PciAccess, AbsentDeviceReadsAllOnesOnTheSimulatedBus) {
    test::SimHarness sim(R"({ "devices": [ { "bus": 0, "slot": 0, "vendor": "0x8086", "device": "0x1237" } ] })");
    vorlex::Run run(sim.platform());
    EXPECT_EQ(PCI_rw(run, 0, 0x00, 0x00), 0x8086);
    // The second number holds the slot above a three-bit function: 0x08 is slot 1, 0xF8 slot 31,
    // 0x01 function 1 of slot 0.
    EXPECT_EQ(PCI_rw(run, 0, 0x08, 0x00), 0xFFFF);
    EXPECT_EQ(PCI_rd(run, 5, 0xF8, 0x00), 0xFFFFFFFFu);
    EXPECT_EQ(PCI_rw(run, 0, 0x01, 0x00), 0xFFFF) << "only function 0 exists";
}

TEST(PciAccess, MechanismOneReadsTheAddressedByteAndWord) {
    test::SimHarness sim(R"({ "devices": [ { "bus": 2, "slot": 3, "vendor": "0x8086", "device": "0x1237", "class": "0x060000" } ] })");
    vorlex::Run run(sim.platform());
    // 0x80000000 | 2 << 16 | 3 << 11 | 0x0B; the low register bits stay in.
    EXPECT_EQ(mech1Address(2, 3, 0x0B), 0x8002180Bu);
    // The class code fills the top three bytes of the dword at 0x08, so 0x0B holds its highest
    // byte, 0x06.
    EXPECT_EQ(mech1ReadByte(run, 2, 3, 0x0B), 0x06);
    EXPECT_EQ(mech1ReadByte(run, 2, 3, 0x01), 0x80);
    EXPECT_EQ(mech1ReadWord0(run, 2, 3), 0x8086);
    EXPECT_EQ(mech1ReadDword0(run, 2, 3), 0x12378086u);
    EXPECT_EQ(mech1ReadWord0(run, 2, 4), 0xFFFF);
}

}  // namespace
}  // namespace vorlex
