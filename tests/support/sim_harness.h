// Runs the program in-process against a simulated machine, in a scratch directory.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/vorlex.h"
#include "image_builder.h"
#include "sim/machine.h"
#include "sim/sim_platform.h"
#include "sim/terminal.h"

namespace vorlex::test {

// A fresh temporary directory that is the current directory while the object lives.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& text) const;
    void write(const std::string& name, const Bytes& data) const;
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
    std::string read(const std::string& name) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

struct ProgramResult {
    int status = 0;
    std::string output;
};

// A machine from machine-file text, a terminal with the given keys and the simulator's
// Platform on top.
class SimHarness {
public:
    explicit SimHarness(const std::string& machineJson, const std::string& keys = "");

    sim::Machine& machine() { return machine_; }
    sim::SimPlatform& platform() { return platform_; }
    const std::string& output() const { return terminal_.output(); }

    // Runs the program's entry with args (args[0] is added) and the given commands.
    ProgramResult run(const std::vector<std::string>& args, const Commands& commands);
    // Runs the whole program as vorlex-sim does, with the program's own commands.
    ProgramResult runProgram(const std::vector<std::string>& args);

private:
    sim::Machine machine_;
    sim::StringTerminal terminal_;
    sim::SimPlatform platform_;
};

}  // namespace vorlex::test
