// vorlex: the flash utility on a real Linux PC.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/config_location.h"
#include "app/run.h"
#include "platform/linux/held_signals.h"
#include "platform/linux/linux_platform.h"
#include "snapshot/snapshot.h"

namespace {

constexpr int kStatusRefused = 1;

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // vorlex's own option, in front of the program's arguments.
    bool fast = false;
    while (args.size() > 1 && args[1] == "--fast") {
        fast = true;
        args.erase(args.begin() + 1);
    }
    // --snapshot DIR: this machine as a vorlex-sim machine file, in place of a command.
    const bool snapshot = args.size() > 1 && args[1] == "--snapshot";
    if (snapshot && args.size() != 3) {
        std::fprintf(stderr, "usage: vorlex --snapshot DIR\n");
        return kStatusRefused;
    }
    if (::geteuid() != 0) {
        std::fprintf(stderr,
                     "vorlex: must run as root: it reaches the card's configuration space, "
                     "registers and ROM through the kernel's PCI files and /dev/mem, which only "
                     "root may use; run it again as root (for example with sudo)\n");
        return kStatusRefused;
    }
    // Interrupt and termination signals are held for the whole run; SIGKILL still ends it.
    // A program command stops on them only where that leaves the card sound.
    vorlex::linuxhw::holdSignals();

    std::string whyNot;
    auto platform = vorlex::linuxhw::LinuxPlatform::open(vorlex::linuxhw::LinuxPlatformOptions{}, whyNot);
    if (!platform) {
        std::fprintf(stderr, "vorlex: %s\n", whyNot.c_str());
        return kStatusRefused;
    }
    platform->setFastMode(fast);
    const int status = snapshot ? vorlex::writeSnapshot(*platform, args[2])
                                : vorlex::runProgram(*platform, args, vorlex::ProgramSetup{vorlex::installedConfiguration()});
    platform.reset();
    if (vorlex::linuxhw::anyHeldSignalPending())
        std::fprintf(stderr, "vorlex: the interrupt was held until the run had finished, so that "
                             "no card was left half written\n");
    // The held signals are discarded at exit.
    return status;
}
