// vorlex: the flash utility on a real Linux PC.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/linux/linux_platform.h"

namespace {

constexpr int kStatusRefused = 1;

// Signals that would end the run halfway: a ROM half written or a card left with its ROM
// moved. They are held for the whole run; SIGKILL still ends it.
constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

sigset_t holdSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : kHeldSignals) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, nullptr);
    // Output to a closed pipe must not end the run either; the write just fails.
    signal(SIGPIPE, SIG_IGN);
    return held;
}

bool anyPending(const sigset_t& held) {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return false;
    for (const int s : kHeldSignals)
        if (sigismember(&held, s) && sigismember(&pending, s)) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (::geteuid() != 0) {
        std::fprintf(stderr,
                     "vorlex: must run as root: it reaches the card's configuration space, "
                     "registers and ROM through the kernel's PCI files and /dev/mem, which only "
                     "root may use; run it again as root (for example with sudo)\n");
        return kStatusRefused;
    }
    const sigset_t held = holdSignals();

    std::string whyNot;
    auto platform = vorlex::linuxhw::LinuxPlatform::open(vorlex::linuxhw::LinuxPlatformOptions{}, whyNot);
    if (!platform) {
        std::fprintf(stderr, "vorlex: %s\n", whyNot.c_str());
        return kStatusRefused;
    }
    const int status = vorlex::runProgram(*platform, args);
    platform.reset();
    if (anyPending(held))
        std::fprintf(stderr, "vorlex: the interrupt was held until the run had finished, so that "
                             "no card was left half written\n");
    // The held signals are discarded at exit.
    return status;
}
