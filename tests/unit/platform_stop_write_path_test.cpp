// A platform may end a run from any call (see platform_stop_test.cpp). When it does so while
// a command has an ATI card's ROM write path open, the way out switches the path off again:
// the program command through its adapter session, -i (whose lock probe opens the path
// outside any session) through the exit hook that closes the adapter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "ati_run.h"
#include "image_builder.h"
#include "sim/ati_card.h"
#include "sim/machine_file.h"
#include "sim/sim_platform.h"
#include "sim/terminal.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

constexpr int kStopStatus = 1;
constexpr std::uint32_t kPartBytes = 0x10000;  // SST39VF512

// Stops the run at the first wait it makes while the card's ROM write path is open.
class StopWhileWritable : public sim::SimPlatform {
public:
    StopWhileWritable(sim::Machine& machine, sim::Terminal& terminal) : SimPlatform(machine, terminal), machine_(machine) {}
    void delayMilliseconds(unsigned milliseconds) override {
        if (dynamic_cast<sim::AtiCard&>(machine_.card(0)).writePathOpen()) {
            stopped = true;
            throw PlatformStop{kStopStatus};
        }
        SimPlatform::delayMilliseconds(milliseconds);
    }
    bool stopped = false;

private:
    sim::Machine& machine_;
};

TEST(PlatformStopWritePath, AStopWhileTheWritePathIsOpenLeavesItClosed) {
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"the lock probe of -i", {"vorlex", "-i"}},
        {"the program command", {"vorlex", "-p", "new.rom"}},
    };
    for (const auto& c : cases) {
        test::ScratchDir dir;
        dir.write("quendrix.cfg", test::exampleConfig());
        test::Bytes rom = test::makeOptionRom(kPartBytes, 0x1002, 0x5159, 0x80);
        dir.write("card.rom", rom);
        test::Bytes image = rom;
        // Another image of the same sum, so the command goes on to the part.
        ++image[0x300];
        --image[0x301];
        dir.write("new.rom", image);
        sim::Machine machine(sim::parseMachine(
            R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": "SST39VF512",
                 "rom": "card.rom" } ] })",
            "test machine", dir.path().string()));
        sim::StringTerminal terminal;
        StopWhileWritable platform(machine, terminal);

        const int status = runProgram(platform, c.args);

        EXPECT_TRUE(platform.stopped) << c.what << ": the run never had the write path open\n" << terminal.output();
        EXPECT_EQ(status, kStopStatus) << c.what;
        auto& card = dynamic_cast<sim::AtiCard&>(machine.card(0));
        EXPECT_FALSE(card.writePathOpen()) << c.what;
        EXPECT_EQ(card.chipErases(), 0u) << c.what;
        EXPECT_TRUE(*card.partContents() == rom) << c.what << ": the part is untouched";
    }
}

}  // namespace
}  // namespace vorlex
