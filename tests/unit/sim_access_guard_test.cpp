// Guards the bus traffic of fixed runs: the number of accesses, their digest (every access's
// kind, address, width and value, in order) and the virtual duration. The simulator's hot
// paths and the program's loops are tuned for speed; none of that may add, drop, reorder or
// change a single access, and these figures show it. They were recorded from the runs as
// they were before any such tuning. A change that alters the traffic on purpose (a model or
// a driver that now does something else) re-records them with
//   build/bench/vorlex_access_census <case dir>
// and says why in its commit message.
#include <gtest/gtest.h>

#include "access_digest.h"
#include "app/run.h"
#include "inprocess_case.h"
#include "platform/timing.h"
#include "program_images.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

// The simulated PC's core only: a host bridge, a bridge of another vendor with a capability
// list, nothing with a card model behind it.
constexpr const char* kCoreMachine = R"({
  "ticks": 100,
  "cards": [ { "vendor": "0x1039", "device": "0x6330", "bus": 2, "slot": 0, "link": "pcie" } ],
  "devices": [ { "bus": 0, "slot": 0, "vendor": "0x8086", "device": "0x1237", "class": "0x060000" },
               { "bus": 0, "slot": 7, "vendor": "0x8086", "device": "0x7000", "class": "0x060100" } ]
})";

constexpr std::uint16_t kConfigAddressPort = 0xCF8;
constexpr std::uint16_t kConfigDataPort = 0xCFC;
constexpr std::uint32_t kConfigEnable = 0x80000000;
constexpr std::uint16_t kBusDelayPort = 0xEB;
constexpr int kBusesScanned = 4;
constexpr int kSlotsPerBus = 32;
constexpr std::uint8_t kHeaderBytes = 0x40;
constexpr std::uint32_t kLowMemory = 0x000C0000;   // RAM: reads 0
constexpr std::uint32_t kUnclaimed = 0x80000000;   // nobody decodes it: all ones
constexpr std::uint32_t kWindowSize = 0x20000;

// Every kind of access the core serves, many times: configuration scans both ways, the
// waits on port 0x61 the drivers use, bus delays, the clock, and windows on RAM and on
// unclaimed space.
void coreWorkload(Platform& p, Run& run) {
    for (int bus = 0; bus < kBusesScanned; ++bus) {
        for (int slot = 0; slot < kSlotsPerBus; ++slot) {
            const auto devfn = static_cast<std::uint8_t>(slot << 3);
            std::uint32_t id = 0;
            p.pciReadConfig(static_cast<std::uint8_t>(bus), devfn, 0, 4, id);
            p.out32(kConfigAddressPort,
                    kConfigEnable | static_cast<std::uint32_t>(bus) << 16 | static_cast<std::uint32_t>(devfn) << 8);
            if (p.in32(kConfigDataPort) == 0xFFFFFFFF) continue;
            for (std::uint8_t reg = 0; reg < kHeaderBytes; reg = static_cast<std::uint8_t>(reg + 4)) {
                p.out32(kConfigAddressPort, kConfigEnable | static_cast<std::uint32_t>(bus) << 16 |
                                                static_cast<std::uint32_t>(devfn) << 8 | reg);
                p.in8(static_cast<std::uint16_t>(kConfigDataPort + 1));
                p.in16(static_cast<std::uint16_t>(kConfigDataPort + 2));
            }
        }
    }
    std::uint16_t busDevFn = 0;
    p.pciFindDevice(0x7000, 0x8086, 0, busDevFn);
    p.pciFindDevice(0x7000, 0x8086, 1, busDevFn);
    for (int count : {0, 1, 3, 13, 666, 6667}) wait15microsec(run, count);
    for (int i = 0; i < 100; ++i) p.out8(kBusDelayPort, 0);
    clock91(run);
    delay(run, 10);
    clock91(run);
    p.setDirectAddressing(true);
    Window* ram = p.mapPhysical(kLowMemory, kWindowSize);
    Window* open = p.mapPhysical(kUnclaimed, kWindowSize);
    for (std::uint32_t i = 0; i < kWindowSize; i += 0x101) {
        ram->read8(i);
        open->write8(i, static_cast<std::uint8_t>(i));
        open->read8(i);
        if (i % 4 == 0) {
            open->write32(i, i);
            ram->read32(i);
        }
        wait15microsec(run, 1);
    }
    p.unmapPhysical(ram);
    p.unmapPhysical(open);
}

struct Pinned {
    std::uint64_t machineAccesses;
    std::uint64_t virtualNanoseconds;
    std::uint64_t programAccesses;
    std::uint64_t digest;
};

TEST(AccessGuard, CoreWorkloadMakesTheSameAccesses) {
    test::SimHarness sim(kCoreMachine);
    test::DigestPlatform platform(sim.platform());
    vorlex::Run run(platform);
    coreWorkload(platform, run);
    const Pinned pinned{126798, 136290800, 126807, 0xfabfcd70cf29c2b7};
    EXPECT_EQ(sim.machine().accesses(), pinned.machineAccesses);
    EXPECT_EQ(sim.machine().clock().nanoseconds(), pinned.virtualNanoseconds);
    EXPECT_EQ(platform.digest().count(), pinned.programAccesses);
    EXPECT_EQ(platform.digest().value(), pinned.digest);
}

// Whole runs of the program, measured as vorlex-sim runs them.
struct PinnedRun {
    const char* name;
    std::string machine;
    std::vector<std::string> args;
    int status;
    Pinned pinned;
    std::uint32_t programBytes = 0;  // 0: no files; else the size of card.rom and image.rom
};

void PrintTo(const PinnedRun& r, std::ostream* out) { *out << r.name; }

class AccessGuardRun : public testing::TestWithParam<PinnedRun> {};

TEST_P(AccessGuardRun, MakesTheSameAccesses) {
    const PinnedRun& r = GetParam();
    test::ScratchDir dir;
    if (r.programBytes != 0) test::prepareAtiProgram(dir, r.programBytes);
    const test::CaseMeasure m = test::measureProgram(r.machine, r.args, "", dir.path());
    EXPECT_EQ(m.status, r.status);
    EXPECT_EQ(m.machineAccesses, r.pinned.machineAccesses);
    EXPECT_EQ(m.virtualNanoseconds, r.pinned.virtualNanoseconds);
    EXPECT_EQ(m.programAccesses, r.pinned.programAccesses);
    EXPECT_EQ(m.digest, r.pinned.digest);
}

const PinnedRun kRuns[] = {
    {"detection_without_config", kCoreMachine, {"-i"}, 0, {1994, 1994000, 1994, 0x3759f584d017815c}},
    // Erase, byte programming with its waits, lock probe and verify of a whole 64 KiB part.
    {"ati_byte_program_64k", test::atiProgramMachine("SST39VF512"), {"-p", "image.rom"}, 0,
     {4679753, 6307004800, 4723467, 0xf852be4b67b12018}, 0x10000},
    // Page writes with their settle readings of the clock and polls, of a whole 64 KiB part.
    {"ati_page_write_64k", test::atiProgramMachine("SST29EE512"), {"-p", "image.rom"}, 0,
     {1013261, 4945075000, 1198796, 0xacb74bf2fd89f6e}, 0x10000},
};

INSTANTIATE_TEST_SUITE_P(Runs, AccessGuardRun, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<PinnedRun>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorlex
