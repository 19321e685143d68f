// Which PCI functions the Linux platform lets the program write and map: display controllers
// of ATI and NVIDIA only. The other functions of those makers' cards (the HDMI audio function
// of a graphics card, say) and display controllers of other makers get no configuration
// write and no window, with the line that says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux_platform_fixture.h"

namespace vorlex::linuxhw {
namespace {

using testing::FakeFunction;
using testing::LinuxPlatformFixture;

constexpr unsigned kRegCommand = 0x04;
constexpr std::uint16_t kMemorySpaceOn = 0x0002;  // the command register's memory decode bit
constexpr std::uint32_t kBar0 = 0xD0000000;
constexpr std::uint32_t kBar0Bytes = 0x10000;

struct FunctionCase {
    const char* what;
    std::uint16_t vendor;
    std::uint32_t classCode;
    bool driven;
    const char* classText;  // as the refusal names it
};

const FunctionCase kFunctions[] = {
    {"ATI VGA controller", 0x1002, 0x030000, true, ""},
    {"ATI other display controller", 0x1002, 0x038000, true, ""},
    {"NVIDIA 3D controller", 0x10DE, 0x030200, true, ""},
    {"ATI HDMI audio function", 0x1002, 0x040300, false, "0x0403"},
    {"NVIDIA HDMI audio function", 0x10DE, 0x040300, false, "0x0403"},
    {"display controller of another maker", 0x8086, 0x030000, false, "0x0300"},
};

TEST(DrivenFunctions, OnlyAtiAndNvidiaDisplayControllersAreWrittenAndMapped) {
    for (const FunctionCase& c : kFunctions) {
        LinuxPlatformFixture fixture;
        const FakeFunction function{2, 0, 0};
        fixture.tree.addFunction(function, c.vendor, 0x1234, c.classCode);
        fixture.tree.addMemoryBar(function, 0, kBar0, kBar0Bytes);
        const auto before = fixture.tree.config(function);
        auto platform = fixture.open();
        ASSERT_TRUE(platform) << c.what;

        EXPECT_EQ(platform->pciWriteConfig(2, 0, kRegCommand, 2, kMemorySpaceOn), kPciSuccessful) << c.what;
        const Window* window = platform->mapPhysical(kBar0, kBar0Bytes);
        const auto after = fixture.tree.config(function);
        if (c.driven) {
            EXPECT_EQ(after[kRegCommand] & kMemorySpaceOn, kMemorySpaceOn) << c.what << ": the write went out";
            EXPECT_NE(window, nullptr) << c.what;
            EXPECT_TRUE(fixture.refusals.empty()) << c.what << ": " << fixture.refusals.front();
            continue;
        }
        EXPECT_EQ(after, before) << c.what << ": the header is as it was";
        EXPECT_EQ(window, nullptr) << c.what;
        char vendor[8];
        std::snprintf(vendor, sizeof vendor, "0x%04x", c.vendor);
        const std::string notDriven = "0000:02:00.0 (vendor " + std::string(vendor) + ", class " + c.classText +
                                      ") is no ATI or NVIDIA display controller, the only devices vorlex works on: ";
        const std::vector<std::string> expected{notDriven + "its configuration writes are dropped",
                                                notDriven + "its range at 0xd0000000 is not mapped"};
        EXPECT_EQ(fixture.refusals, expected) << c.what;
    }
}

}  // namespace
}  // namespace vorlex::linuxhw
