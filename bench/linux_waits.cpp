// The waits of the program on the Linux platform, on this machine: wait15microsec(1), (3)
// and (66666) through the platform's port 0x61, and the millisecond delay. Each call is
// timed on its own with the monotonic clock, so besides the mean the benchmark reports the
// shortest, the median and the longest call (the worst case) over all iterations; on a
// busy machine the median shows what a call costs when the spin is not preempted.
//
// The refresh toggle begins a new run at each of the program's waits, so a wait costs the
// same after other work (the program's polls read the part between two waits) and right
// after another wait; both are measured.
//
// The platform is opened on a stand-in PCI tree (the test support's fake sysfs tree): the
// waits use only the monotonic clock, never a card, so they run without root and without a
// graphics card, through the very code the program runs on real hardware.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/run.h"
#include "fake_pci_tree.h"
#include "platform/linux/linux_platform.h"
#include "platform/timing.h"

namespace vorlex::bench {
namespace {

constexpr std::uint16_t kHostBridgeVendor = 0x8086;
constexpr std::uint16_t kHostBridgeDevice = 0x1237;
constexpr std::uint32_t kHostBridgeClass = 0x060000;
constexpr double kNsPerUs = 1e3;
constexpr double kUsPerUnit = 15.0;  // the nominal length of one wait15microsec unit
constexpr std::uint16_t kConfigAddressPort = 0xCF8;

// A Linux platform on a stand-in tree with one host bridge; screen and keys on /dev/null.
class LinuxBench {
public:
    LinuxBench() : nullFd_(::open("/dev/null", O_RDWR)) {
        tree_.addFunction({0, 0, 0}, kHostBridgeVendor, kHostBridgeDevice, kHostBridgeClass);
        linuxhw::LinuxPlatformOptions o;
        o.pciRoot = tree_.pciRoot();
        o.memoryDevice = tree_.memoryFile();
        o.lockdownFile = tree_.lockdownFile();
        o.inputFd = nullFd_;
        o.outputFd = nullFd_;
        o.terminalOutput = false;
        o.speakerConsoles = {};
        o.report = [](const std::string&) {};
        std::string whyNot;
        platform_ = linuxhw::LinuxPlatform::open(o, whyNot);
        if (!platform_) throw std::runtime_error("the Linux platform did not open: " + whyNot);
    }
    ~LinuxBench() {
        platform_.reset();
        if (nullFd_ >= 0) ::close(nullFd_);
    }
    LinuxBench(const LinuxBench&) = delete;
    LinuxBench& operator=(const LinuxBench&) = delete;

    Platform& platform() { return *platform_; }

private:
    testing::FakePciTree tree_;
    int nullFd_;
    std::unique_ptr<linuxhw::LinuxPlatform> platform_;
};

using Clock = std::chrono::steady_clock;

// Spins a pseudo-random time of 0 to 15 us, so that the next call starts at any phase of
// the refresh toggle instead of just after an edge, as back-to-back calls do.
void spinToRandomPhase(std::uint32_t& seed) {
    constexpr std::uint32_t kLcgMultiplier = 1664525;
    constexpr std::uint32_t kLcgIncrement = 1013904223;
    constexpr std::uint32_t kPhaseSpanNs = 15000;
    seed = seed * kLcgMultiplier + kLcgIncrement;
    const auto until = Clock::now() + std::chrono::nanoseconds((seed >> 8) % kPhaseSpanNs);
    while (Clock::now() < until) {
    }
}

// Times every call of body; reports mean, shortest, median and longest in microseconds.
// Outside the timing, before each call: with randomPhase, a spin to a random phase; then
// between.
template <typename Body, typename Between>
void timeEachCall(benchmark::State& state, Body body, bool randomPhase, Between between) {
    double shortest = std::numeric_limits<double>::max();
    double longest = 0;
    double total = 0;
    std::vector<double> calls;
    calls.reserve(static_cast<std::size_t>(state.max_iterations));
    std::uint32_t seed = 1;
    for (auto _ : state) {
        if (randomPhase) {
            state.PauseTiming();
            spinToRandomPhase(seed);
            state.ResumeTiming();
        }
        between();
        const auto start = Clock::now();
        body();
        const auto end = Clock::now();
        const double us = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) / kNsPerUs;
        shortest = std::min(shortest, us);
        longest = std::max(longest, us);
        total += us;
        calls.push_back(us);
    }
    state.counters["mean_us"] = total / static_cast<double>(state.iterations());
    state.counters["min_us"] = shortest;
    state.counters["worst_us"] = longest;
    const auto middle = calls.begin() + static_cast<std::ptrdiff_t>(calls.size() / 2);
    std::nth_element(calls.begin(), middle, calls.end());
    state.counters["median_us"] = calls.empty() ? 0 : *middle;
}

void BM_LinuxWait15microsec(benchmark::State& state) {
    LinuxBench lb;
    Run run(lb.platform());
    const int count = static_cast<int>(state.range(0));
    const bool randomPhase = state.range(1) != 0;
    const bool otherWork = state.range(2) != 0;
    Platform& platform = lb.platform();
    timeEachCall(
        state, [&] { wait15microsec(run, count); }, randomPhase,
        [&] {
            // The cheapest access there is: it reaches no device, but it is other work to the
            // refresh toggle as any window or port access is.
            if (otherWork) platform.in32(kConfigAddressPort);
        });
    // After other work count units take count x 15 us; right after another wait, the wait
    // for the first change adds up to a half period (15 us).
    state.counters["mean_us_per_unit"] = state.counters["mean_us"] / count;
    state.counters["min_us_per_unit"] = state.counters["min_us"] / count;
    state.counters["nominal_us"] = kUsPerUnit * count;
}
// Arguments: the count; whether each call starts at a random phase (1) or right after the
// previous call (0); whether other work (one port access) comes between two calls (1) or
// nothing does (0).
BENCHMARK(BM_LinuxWait15microsec)->ArgNames({"count", "random_phase", "other_work"})
    ->Args({1, 0, 1})->Args({1, 1, 1})->Args({1, 0, 0})->Args({1, 1, 0})
    ->Args({3, 0, 1})->Args({3, 1, 1})->Args({3, 0, 0})->Args({3, 1, 0})
    ->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinuxWait15microsec)->ArgNames({"count", "random_phase", "other_work"})
    ->Args({66666, 0, 1})->Args({66666, 0, 0})->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_LinuxDelayMilliseconds(benchmark::State& state) {
    LinuxBench lb;
    Run run(lb.platform());
    const auto ms = static_cast<unsigned>(state.range(0));
    timeEachCall(state, [&] { delay(run, ms); }, false, [] {});
    state.counters["nominal_us"] = kNsPerUs * ms;
}
BENCHMARK(BM_LinuxDelayMilliseconds)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinuxDelayMilliseconds)->Arg(10)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinuxDelayMilliseconds)->Arg(50)->Iterations(60)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlex::bench
