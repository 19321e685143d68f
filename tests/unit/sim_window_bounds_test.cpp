// The simulated platform stops a run at the first access that reaches past a window's end,
// whatever its width: every byte of an access must lie inside the window the program mapped.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/sim_platform.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

constexpr std::uint32_t kLowMemory = 0x000C0000;  // RAM: maps and reads 0
constexpr std::uint32_t kWindowSize = 0x10;

struct Access {
    const char* what;
    std::uint32_t offset;
    int width;  // 1 or 4
    bool write;
    bool inside;
};

const Access kAccesses[] = {
    {"last byte", 0xF, 1, false, true},
    {"byte at the end", 0x10, 1, false, false},
    {"byte written at the end", 0x10, 1, true, false},
    {"last whole word", 0xC, 4, false, true},
    {"word written as the last whole word", 0xC, 4, true, true},
    {"word one byte past the end", 0xD, 4, false, false},
    {"word written one byte past the end", 0xD, 4, true, false},
    {"word two bytes past the end", 0xE, 4, false, false},
    {"word three bytes past the end", 0xF, 4, false, false},
    {"word at the end", 0x10, 4, false, false},
    {"word far past the end", 0xFFFFFFFC, 4, false, false},
};

TEST(SimWindowBounds, EveryByteOfAnAccessMustLieInsideTheWindow) {
    for (const Access& a : kAccesses) {
        test::SimHarness sim("{}");
        sim.platform().setDirectAddressing(true);
        Window* window = sim.platform().mapPhysical(kLowMemory, kWindowSize);
        ASSERT_NE(window, nullptr);
        const auto access = [&] {
            if (a.write && a.width == 4) window->write32(a.offset, 0);
            else if (a.write) window->write8(a.offset, 0);
            else if (a.width == 4) static_cast<void>(window->read32(a.offset));
            else static_cast<void>(window->read8(a.offset));
        };
        if (a.inside) {
            EXPECT_NO_THROW(access()) << a.what;
        } else {
            try {
                access();
                ADD_FAILURE() << a.what << ": the access went through";
            } catch (const sim::SimulationStop& stop) {
                EXPECT_EQ(stop.status, sim::kStatusProgramFault) << a.what;
                EXPECT_NE(stop.message.find("outside the window of 0x10 bytes at 0x000c0000"), std::string::npos)
                    << a.what << ": " << stop.message;
            }
        }
    }
}

}  // namespace
}  // namespace vorlex
