// The simulator's bus-access throughput: accesses per host second (the items_per_second
// column) for each kind of access the program makes, and the host cost of the waits built
// on port 0x61. Each benchmark also reports the accesses it made per iteration, counted by
// the machine, so that a change to what one call costs on the bus would show here.
#include <benchmark/benchmark.h>

#include "app/run.h"
#include "bench_machine.h"
#include "platform/timing.h"

namespace vorlex::bench {
namespace {

constexpr std::uint16_t kSystemControlPortB = 0x61;
constexpr std::uint16_t kConfigAddressPort = 0xCF8;
constexpr std::uint16_t kConfigDataPort = 0xCFC;
constexpr std::uint32_t kConfigEnable = 0x80000000;
constexpr std::uint8_t kVendorDeviceRegister = 0x00;
constexpr std::uint32_t kScratchRegister = 0x40;  // a plain storage register of the aperture
constexpr std::uint32_t kRegisterSpan = 0x1000;   // registers the benchmark walks over

void reportAccesses(benchmark::State& state, const sim::Machine& machine, std::uint64_t before) {
    const auto accesses = static_cast<double>(machine.accesses() - before);
    state.SetItemsProcessed(static_cast<std::int64_t>(machine.accesses() - before));
    state.counters["accesses_per_iteration"] = accesses / static_cast<double>(state.iterations());
}

void BM_WindowRead8(benchmark::State& state) {
    BenchMachine bm;
    Window* w = bm.platform().mapPhysical(kAtiRegisterAperture, kAtiRegisterApertureSize);
    const std::uint64_t before = bm.machine().accesses();
    std::uint32_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(w->read8(offset));
        offset = (offset + 1) % kRegisterSpan;
    }
    reportAccesses(state, bm.machine(), before);
}
BENCHMARK(BM_WindowRead8);

void BM_WindowWrite8(benchmark::State& state) {
    BenchMachine bm;
    Window* w = bm.platform().mapPhysical(kAtiRegisterAperture, kAtiRegisterApertureSize);
    const std::uint64_t before = bm.machine().accesses();
    std::uint8_t value = 0;
    for (auto _ : state) w->write8(kScratchRegister, value++);
    reportAccesses(state, bm.machine(), before);
}
BENCHMARK(BM_WindowWrite8);

void BM_WindowRead32(benchmark::State& state) {
    BenchMachine bm;
    Window* w = bm.platform().mapPhysical(kAtiRegisterAperture, kAtiRegisterApertureSize);
    const std::uint64_t before = bm.machine().accesses();
    std::uint32_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(w->read32(offset));
        offset = (offset + 4) % kRegisterSpan;
    }
    reportAccesses(state, bm.machine(), before);
}
BENCHMARK(BM_WindowRead32);

void BM_WindowWrite32(benchmark::State& state) {
    BenchMachine bm;
    Window* w = bm.platform().mapPhysical(kAtiRegisterAperture, kAtiRegisterApertureSize);
    const std::uint64_t before = bm.machine().accesses();
    std::uint32_t value = 0;
    for (auto _ : state) w->write32(kScratchRegister, value++);
    reportAccesses(state, bm.machine(), before);
}
BENCHMARK(BM_WindowWrite32);

void BM_Port61Poll(benchmark::State& state) {
    BenchMachine bm;
    const std::uint64_t before = bm.machine().accesses();
    for (auto _ : state) benchmark::DoNotOptimize(bm.platform().in8(kSystemControlPortB));
    reportAccesses(state, bm.machine(), before);
}
BENCHMARK(BM_Port61Poll);

void BM_ConfigReadPciBios(benchmark::State& state) {
    BenchMachine bm;
    const std::uint64_t before = bm.machine().accesses();
    std::uint32_t value = 0;
    for (auto _ : state) {
        bm.platform().pciReadConfig(kAtiBus, kAtiDevFn, kVendorDeviceRegister, 4, value);
        benchmark::DoNotOptimize(value);
    }
    reportAccesses(state, bm.machine(), before);
}
BENCHMARK(BM_ConfigReadPciBios);

void BM_ConfigReadMechanism1(benchmark::State& state) {
    BenchMachine bm;
    const std::uint32_t address = kConfigEnable | static_cast<std::uint32_t>(kAtiBus) << 16 |
                                  static_cast<std::uint32_t>(kAtiDevFn) << 8 | kVendorDeviceRegister;
    const std::uint64_t before = bm.machine().accesses();
    for (auto _ : state) {
        bm.platform().out32(kConfigAddressPort, address);
        benchmark::DoNotOptimize(bm.platform().in32(kConfigDataPort));
    }
    reportAccesses(state, bm.machine(), before);
}
BENCHMARK(BM_ConfigReadMechanism1);

// wait15microsec(n) through the simulator: host time of one call; the virtual time it
// spends is reported per call.
void BM_SimWait15microsec(benchmark::State& state) {
    BenchMachine bm;
    Run run(bm.platform());
    const int count = static_cast<int>(state.range(0));
    const std::uint64_t before = bm.machine().accesses();
    const std::uint64_t start = bm.machine().clock().nanoseconds();
    for (auto _ : state) wait15microsec(run, count);
    reportAccesses(state, bm.machine(), before);
    constexpr double kNsPerUs = 1000.0;
    state.counters["virtual_us_per_call"] =
        static_cast<double>(bm.machine().clock().nanoseconds() - start) / kNsPerUs /
        static_cast<double>(state.iterations());
}
BENCHMARK(BM_SimWait15microsec)->Arg(1)->Arg(3)->Arg(66666);

}  // namespace
}  // namespace vorlex::bench
