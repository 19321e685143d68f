// Runs the program against a simulated machine in a scratch directory of its own, as
// vorlex-sim does, and keeps what a test compares: the output, the exit status, the trace
// and the cards' closing state.
#pragma once

#include <string>
#include <vector>

#include "sim/machine.h"

namespace vorlex::testing {

class SimSession {
public:
    // A fresh scratch directory; the process works in it until the session ends.
    SimSession();
    ~SimSession();
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void writeText(const std::string& name, const std::string& text) const;

    // Runs the program with its arguments on the machine of this JSON text (rom paths relative
    // to the scratch directory); keys are fed to standard input.
    int run(const std::string& machineJson, const std::vector<std::string>& args,
            const std::string& keys = "");

    const std::string& output() const { return output_; }
    const std::string& trace() const { return trace_; }
    int status() const { return status_; }
    // The trace's closing "card N ..." line of a card.
    std::string cardLine(int index) const;
    // The part contents of card index as the window shows them, after the run.
    const std::vector<std::uint8_t>& contents(int index) const { return contents_.at(static_cast<std::size_t>(index)); }
    // A register of an ATI card after the run.
    std::uint32_t atiRegister(int index, std::uint32_t offset) const;

private:
    std::string dir_;
    std::string previousDir_;
    std::string output_;
    std::string trace_;
    int status_ = 0;
    std::vector<std::vector<std::uint8_t>> contents_;
    std::vector<std::vector<std::uint32_t>> registers_;
};

// The configuration file the ATI tests use (examples/quendrix.cfg).
std::string exampleConfig();

}  // namespace vorlex::testing
