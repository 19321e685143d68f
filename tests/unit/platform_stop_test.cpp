// A platform that cannot go on (on Linux: a key is awaited and standard input has ended)
// throws its own stop; the program ends the run with that status through its usual way
// out, so what a command changed on the card is put back.
#include <gtest/gtest.h>

#include <optional>

#include "app/run.h"
#include "nv_images.h"
#include "sim/machine_file.h"
#include "sim/sim_platform.h"
#include "sim/terminal.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

constexpr int kStopStatus = 1;
constexpr std::uint32_t kHostClock = 0x30000005;
constexpr std::size_t kImageSize = 0x10000;
constexpr std::size_t kPartSize = 0x20000;  // SST39SF010
// A chip on the host clock list: the program clears its host clock while it works.
constexpr std::uint16_t kCardDevice = 0x00C1;
constexpr std::uint16_t kOtherDevice = 0x0040;

// The simulated PC whose keyboard stops the run as the Linux platform does when its input
// has ended; it notes the card's host clock at the moment the key is asked for.
class StoppingPlatform : public sim::SimPlatform {
public:
    StoppingPlatform(sim::Machine& machine, sim::Terminal& terminal) : SimPlatform(machine, terminal), machine_(machine) {}
    int readKey() override { return stop(); }
    int readKeyEcho() override { return stop(); }

    std::optional<std::uint32_t> hostClockWhenAsked;

private:
    int stop() {
        hostClockWhenAsked = machine_.card(0).hostClock();
        throw PlatformStop{kStopStatus};
    }
    sim::Machine& machine_;
};

TEST(PlatformStop, EndsTheRunWithItsStatusAndTheExitHooksPutTheCardBack) {
    test::ScratchDir dir;
    const test::Bytes rom = test::makeNvImage(kPartSize, kCardDevice, 31);
    dir.write("card.rom", rom);
    // An image of another device: the program asks whether to go on.
    dir.write("OTHER.ROM", test::makeNvImage(kImageSize, kOtherDevice, 32));
    sim::Machine machine(sim::parseMachine(
        R"({ "cards": [ { "vendor": "nvidia", "device": "0x00c1", "bus": 1, "slot": 0, "class": "vga",
             "link": "agp", "bars": { "0": "0xd0000000" }, "rom_bar": "unassigned", "flash": "SST39SF010",
             "rom": "card.rom", "host_clock": "0x30000005" } ] })",
        "test machine", dir.path().string()));
    sim::StringTerminal terminal;
    StoppingPlatform platform(machine, terminal);

    const int status = runProgram(platform, {"vorlex", "-p", "OTHER.ROM"});

    EXPECT_EQ(status, kStopStatus);
    const std::string& out = terminal.output();
    const std::string question = "Continue anyway? [y|n]";
    ASSERT_GE(out.size(), question.size()) << out;
    EXPECT_EQ(out.substr(out.size() - question.size()), question) << "nothing is printed after the stop";
    ASSERT_TRUE(platform.hostClockWhenAsked.has_value()) << "the key was asked for";
    EXPECT_NE(*platform.hostClockWhenAsked, kHostClock) << "the command had cleared the host clock";
    EXPECT_EQ(machine.card(0).hostClock(), kHostClock) << "the exit hook put it back";
    EXPECT_EQ(machine.card(0).chipErases(), 0u);
    ASSERT_NE(machine.card(0).partContents(), nullptr);
    EXPECT_TRUE(*machine.card(0).partContents() == rom) << "the part is untouched";
}

}  // namespace
}  // namespace vorlex
