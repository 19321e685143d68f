#include "app/run.h"

#include <algorithm>

#include "app/vorlex.h"

namespace vorlex {

void exitProgram(int status) { throw ProgramExit{status}; }

void addExitHook(Run& run, void (*hook)(Run&)) {
    if (std::find(run.exitHooks.begin(), run.exitHooks.end(), hook) == run.exitHooks.end())
        run.exitHooks.push_back(hook);
}

int runToTheEnd(Run& run, const std::function<int()>& body, const std::function<void()>& afterExit) {
    int status = 0;
    try {
        status = body();
    } catch (const ProgramExit& exit) {
        if (afterExit) afterExit();
        status = exit.status;
    } catch (const PlatformStop& stop) {
        status = stop.status;
    }
    for (auto hook : run.exitHooks) hook(run);
    run.platform.consoleFlush();
    return status;
}

int runProgram(Platform& platform, const std::vector<std::string>& args, const ProgramSetup& setup) {
    Run run(platform, setup);
    return runToTheEnd(run, [&] { return vorlexMain(run, args, programCommands()); });
}

}  // namespace vorlex
