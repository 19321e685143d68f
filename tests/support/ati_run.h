// Runs the whole program in-process on a machine with ATI cards and keeps what the ATI tests
// compare: output, exit status, the trace, and each card's part contents and registers after
// the run. The current directory must be the test's scratch directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_builder.h"

namespace vorlex::test {

struct AtiRun {
    int status = 0;
    std::string output;
    std::string trace;
    std::vector<Bytes> contents;                     // per card, as the window shows them
    std::vector<std::vector<std::uint32_t>> registers;  // per ATI card, the register aperture

    // The closing "card N ..." line of the trace.
    std::string cardLine(int index) const;
    std::uint32_t reg(int card, std::uint32_t offset) const { return registers.at(static_cast<std::size_t>(card)).at(offset / 4); }
};

AtiRun runAti(const std::string& machineJson, const std::vector<std::string>& args, const std::string& keys = "");

// examples/quendrix.cfg of the source tree.
std::string exampleConfig();

}  // namespace vorlex::test
