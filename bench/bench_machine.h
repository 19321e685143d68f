// A simulated PC for the benchmarks: a machine from machine-file text, a silent terminal and
// the simulator's Platform, with direct addressing on as the program leaves it.
#pragma once

#include <string>

#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/sim_platform.h"
#include "sim/terminal.h"

namespace vorlex::bench {

// One ATI card with a parallel part, its register aperture at a fixed address, and a host
// bridge, so configuration scans see two functions.
inline constexpr const char* kAtiMachine = R"({
  "cards": [
    { "vendor": "ati", "device": "0x5157", "bus": 1, "slot": 0, "class": "vga", "link": "agp",
      "bars": { "0": "0xd0000000", "1": "0xc000", "2": "0xdfe00000" },
      "rom_bar": "assigned", "rom_base": "0xdffc0000", "flash": "SST39SF010" }
  ],
  "devices": [ { "bus": 0, "slot": 0, "vendor": "0x8086", "device": "0x1237", "class": "0x060000" } ]
})";
inline constexpr std::uint32_t kAtiRegisterAperture = 0xdfe00000;
inline constexpr std::uint32_t kAtiRegisterApertureSize = 0x10000;
inline constexpr std::uint8_t kAtiBus = 1;
inline constexpr std::uint8_t kAtiDevFn = 0;

class BenchMachine {
public:
    explicit BenchMachine(const std::string& machineJson = kAtiMachine)
        : machine_(sim::parseMachine(machineJson, "bench machine", ".")), platform_(machine_, terminal_) {
        platform_.setDirectAddressing(true);
    }

    sim::Machine& machine() { return machine_; }
    sim::SimPlatform& platform() { return platform_; }

private:
    sim::Machine machine_;
    sim::StringTerminal terminal_;
    sim::SimPlatform platform_;
};

}  // namespace vorlex::bench
