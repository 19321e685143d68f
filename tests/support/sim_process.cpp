/*
 * Runs the simulator as a child process whose standard streams are files in the run's directory,
 * then reads those files back once the child has ended. The keys are written and closed before the
 * fork, so the child finds them complete. With files instead of pipes, a child that prints a lot
 * never blocks waiting for the parent to read.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e_case.h"

namespace vorlex::test {
namespace {

constexpr int kExecFailed = 127;
constexpr int kSignalStatusBase = 128;
constexpr auto kPollInterval = std::chrono::milliseconds(2);

}  // namespace

SimProcessResult runSimProcess(const std::filesystem::path& sim, const std::filesystem::path& dir,
                               const std::vector<std::string>& simOptions,
                               const std::vector<std::string>& programArgs, const std::string& keys,
                               int timeoutSeconds, SimMachine machine) {
    {
        std::ofstream keyFile(dir / ".keys", std::ios::binary | std::ios::trunc);
        keyFile << keys;
    }
    std::vector<std::string> argv = {sim.string()};
    if (machine == SimMachine::MachineJson) argv.insert(argv.end(), {"--machine", "machine.json"});
    argv.insert(argv.end(), {"--trace", "trace.txt"});
    argv.insert(argv.end(), simOptions.begin(), simOptions.end());
    argv.push_back("--");
    argv.insert(argv.end(), programArgs.begin(), programArgs.end());
    const pid_t pid = fork();
    if (pid == 0) {
        // Only the child changes directory. The file names below and a relative sim path are
        // therefore looked up from dir.
        if (chdir(dir.c_str()) != 0) _exit(kExecFailed);
        const int in = open(".keys", O_RDONLY);
        const int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(kExecFailed);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        // execv finds the end of the argument list by this null pointer.
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        // Reached only when execv fails. _exit leaves without flushing stdio buffers copied from
        // the parent or running its exit handlers.
        _exit(kExecFailed);
    }
    SimProcessResult result;
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (waitpid(pid, &wstatus, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed child. The result keeps status -1 and empty out
            // and trace.
            waitpid(pid, &wstatus, 0);
            result.err = "killed after " + std::to_string(timeoutSeconds) + " s\n";
            return result;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // An exit code passes through unchanged; a child ended by signal 11 gives 128 + 11 = 139.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : kSignalStatusBase + WTERMSIG(wstatus);
    result.out = readText(dir / ".stdout");
    result.err = readText(dir / ".stderr");
    result.trace = readText(dir / "trace.txt");
    return result;
}

}  // namespace vorlex::test
