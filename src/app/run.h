// One run of the program: its host context (the Platform, the platform layer's state, the
// debug flag) and the working state of every module. Nothing survives from one run to the
// next, so a run can be started many times in one process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/flashrom.h"
#include "ati/ati_state.h"
#include "nv/nv_state.h"
#include "platform/host.h"

namespace vorlex {

// Flags and detection results of the entry point.
struct AppState {
    int force = 0;
    int uncheck = 0;
    char ch = 0;
    int DualVGA = 0;
    std::int32_t ID = 0;
    std::uint8_t host_clk_override_flag = 0;
};

// What the executable tells the program beyond the machine it runs on.
struct ProgramSetup {
    // The configuration file of the installed tree, read when the current directory has
    // none; empty when there is none.
    std::string installedConfiguration;
};

// The run is its own host context, so the platform helpers take it as it is.
struct Run : Host {
    explicit Run(Platform& p, ProgramSetup s = {}) : Host(p), setup(std::move(s)) {}

    ProgramSetup setup;
    AppState app;
    ConfigState config;
    AtiState ati;
    NvState nv;
    // Called on every way out of the run, in order, so that no card is left with its ROM
    // relocated or its registers changed. Each module registers its own once.
    std::vector<void (*)(Run&)> exitHooks;
};

// Thrown by exitProgram and caught only by runToTheEnd: ends the run with a status from deep
// inside a command.
struct ProgramExit {
    int status;
};

[[noreturn]] void exitProgram(int status);

// Registers a hook to run at the end of the run (once, however often it is asked).
void addExitHook(Run& run, void (*hook)(Run&));

// Runs body as the program runs a command: an exitProgram or a platform stop from deep inside
// ends it with its status (afterExit, when given, runs first on an exitProgram), then the exit
// hooks put back what was changed and the console is flushed. The run's status.
int runToTheEnd(Run& run, const std::function<int()>& body, const std::function<void()>& afterExit = {});

// Runs the program with its command line (args[0] is the program name) and returns the exit
// status.
int runProgram(Platform& platform, const std::vector<std::string>& args, const ProgramSetup& setup = {});

}  // namespace vorlex
