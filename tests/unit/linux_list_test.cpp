// "vorlex --list" on the kernel's PCI files: every display controller with its link, driver,
// ROM window and support, the card the program would work on, and what an ordinary user's
// 64-byte view of the configuration space can and cannot tell.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/device_list.h"
#include "ati_run.h"
#include "fake_pci_tree.h"
#include "front_end/linux_pci_survey.h"
#include "sim_harness.h"

namespace vorlex::linuxhw {
namespace {

using testing::FakeFunction;
using testing::FakePciTree;

constexpr std::uint32_t kHostBridge = 0x060000;
constexpr std::uint8_t kCapAgp = 0x02;
constexpr std::uint8_t kCapPciExpress = 0x10;
constexpr std::uint8_t kCapPowerManagement = 0x01;
constexpr std::uintmax_t kUserVisibleConfig = 64;  // what the kernel shows an ordinary user

const char* const kHeader = "  address       ids        class   link         driver        ROM BAR   supported\n";

struct ListFixture {
    FakePciTree tree;
    test::ScratchDir dir;  // the current directory for the run, with or without quendrix.cfg

    std::string list() const { return listDisplayControllers(surveyPciFunctions(tree.pciRoot()), ProgramSetup{}); }
};

TEST(LinuxList, EveryDisplayControllerWithDriverRomAndSupport) {
    ListFixture f;
    f.dir.write("quendrix.cfg", test::exampleConfig());
    f.tree.addFunction({0, 0, 0}, 0x1002, 0x5a31, kHostBridge);
    f.tree.addDisplay({1, 0, 0}, 0x1002, 0x5157, kCapAgp);
    f.tree.addRom({1, 0, 0}, 0xdffc0000, 0x20000);
    f.tree.bindDriver({1, 0, 0}, "radeon");
    f.tree.addFunction({2, 0, 0}, 0x1002, 0x7150, 0x030000, {kCapPowerManagement});
    f.tree.bindDriver({2, 0, 0}, "pci-stub");
    f.tree.addDisplay({3, 0, 1}, 0x10de, 0x0322, kCapPciExpress);
    EXPECT_EQ(f.list(), std::string("quendrix.cfg: quendrix.cfg in the current directory\n") + kHeader +
                            "* 0000:01:00.0  1002:5157  030000  AGP          radeon        128 KiB   yes: QW-Chip-5157 (quendrix.cfg)\n"
                            "  0000:02:00.0  1002:7150  030000  none         pci-stub      none      no: no chip entry in quendrix.cfg\n"
                            "  0000:03:00.1  10de:0322  030000  PCI Express  none          none      yes: NV34 (GeForce FX 5200)\n"
                            "* the card the program would work on\n");
}

TEST(LinuxList, AnOrdinaryUsersViewLeavesTheLinkUnknownAndTheDetectionAsItIs) {
    ListFixture f;
    f.tree.addDisplay({1, 0, 0}, 0x10de, 0x0322, kCapAgp);
    // The capability list lies past the first 64 bytes, which is all an ordinary user reads.
    std::filesystem::resize_file(f.tree.functionDirectory({1, 0, 0}) + "/config", kUserVisibleConfig);
    EXPECT_EQ(f.list(), std::string("quendrix.cfg: none found (the ATI path stops at \"Error opening quendrix.cfg\")\n") +
                            kHeader +
                            "* 0000:01:00.0  10de:0322  030000  unknown      none          none      yes: NV34 (GeForce FX 5200)\n"
                            "* the card the program would work on\n");
}

TEST(LinuxList, NoDisplayControllerAndAnUnreadableTree) {
    ListFixture f;
    f.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, kHostBridge);
    const std::string none = std::string("quendrix.cfg: none found (the ATI path stops at \"Error opening quendrix.cfg\")\n") +
                             kHeader + "  (no display controller)\nThe program would work on no card here.\n";
    EXPECT_EQ(f.list(), none);
    EXPECT_TRUE(surveyPciFunctions(f.tree.directory() + "/no-such-root").empty());
}

}  // namespace
}  // namespace vorlex::linuxhw
