// vorlex: the flash utility on a real Linux PC.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "app/config_location.h"
#include "app/device_list.h"
#include "app/help_text.h"
#include "app/run.h"
#include "front_end/flash_front_end.h"
#include "front_end/linux_pci_survey.h"
#include "platform/linux/held_signals.h"
#include "platform/linux/linux_platform.h"
#include "snapshot/snapshot.h"

namespace {

constexpr int kStatusRefused = 1;
constexpr const char* kPciRoot = "/sys/bus/pci";

constexpr const char* kDefaultBackupDirectory = "/var/lib/vorlex/backups";

// The executable's own options, before the program's arguments (a "--" ends them). Whatever
// is not one of them is the program's, as it always was.
struct ExecutableOptions {
    bool fast = false;
    bool help = false;
    bool version = false;
    bool list = false;
    std::string backupDirectory = kDefaultBackupDirectory;  // empty: --no-backup
    int progress = -1;  // forced on (1) or off (0); otherwise as standard error is a terminal
    std::string problem;  // an option that is missing its argument
    std::vector<std::string> programArgs;
};

ExecutableOptions readOptions(const std::vector<std::string>& args) {
    ExecutableOptions options;
    options.programArgs.push_back(args.empty() ? "vorlex" : args[0]);
    std::size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--fast") options.fast = true;
        else if (a == "--help") options.help = true;
        else if (a == "--version") options.version = true;
        else if (a == "--list") options.list = true;
        else if (a == "--no-backup") options.backupDirectory.clear();
        else if (a == "--progress") options.progress = 1;
        else if (a == "--no-progress") options.progress = 0;
        else if (a == "--backup-dir") {
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1] == "--") {
                options.problem = "--backup-dir needs a directory";
                break;
            }
            options.backupDirectory = args[++i];
        } else break;
    }
    options.programArgs.insert(options.programArgs.end(), args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())),
                               args.end());
    return options;
}

const char* const kUsage =
    "usage: vorlex [--help] [--version] [--list] [--backup-dir DIR] [--no-backup]\n"
    "              [--progress] [--no-progress] [--fast] [--] COMMAND [ARGUMENTS]\n"
    "       vorlex [--fast] --snapshot DIR\n"
    "Reads, identifies and rewrites the video BIOS of this PC's ATI or NVIDIA card, as root.\n"
    "  --help            this text\n"
    "  --version         the version and the commit it was built from\n"
    "  --list            the display controllers and what the program makes of them (no root needed)\n"
    "  --backup-dir DIR  before each erase the whole part is saved into DIR\n"
    "                    (default /var/lib/vorlex/backups)\n"
    "  --no-backup       no backup before the erase\n"
    "  --progress        the progress line on standard error even when it is no terminal\n"
    "  --no-progress     no progress line\n"
    "  --fast            erase and program routines wait for the part by its own status\n"
    "  --snapshot DIR    this machine as a vorlex-sim machine file in DIR, in place of a command\n"
    "  --                ends these options; the rest is the program's command line\n";

}  // namespace

int main(int argc, char** argv) {
    const ExecutableOptions options = readOptions(std::vector<std::string>(argv, argv + argc));
    // Answered before any hardware or root check.
    if (options.help) {
        std::fputs(kUsage, stdout);
        std::fputs(vorlex::programCommandsHelp().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(vorlex::versionLine("vorlex").c_str(), stdout);
        return 0;
    }
    if (!options.problem.empty()) {
        std::fprintf(stderr, "vorlex: %s\n%s", options.problem.c_str(), kUsage);
        return kStatusRefused;
    }
    if (options.list) {
        // Configuration reads through the kernel's files only: no root, no /dev/mem, no lock.
        std::fputs(vorlex::listDisplayControllers(vorlex::linuxhw::surveyPciFunctions(kPciRoot),
                                                  vorlex::ProgramSetup{vorlex::installedConfiguration()})
                       .c_str(),
                   stdout);
        return 0;
    }
    const std::vector<std::string>& args = options.programArgs;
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
    vorlex::TerminalFrontEnd frontEnd(options.backupDirectory, vorlex::progressShown(options.progress));
    vorlex::linuxhw::LinuxPlatformOptions platformOptions;
    platformOptions.frontEnd = &frontEnd;
    auto platform = vorlex::linuxhw::LinuxPlatform::open(platformOptions, whyNot);
    if (!platform) {
        std::fprintf(stderr, "vorlex: %s\n", whyNot.c_str());
        return kStatusRefused;
    }
    platform->setFastMode(options.fast);
    const int status = snapshot ? vorlex::writeSnapshot(*platform, args[2])
                                : vorlex::runProgram(*platform, args, vorlex::ProgramSetup{vorlex::installedConfiguration()});
    platform.reset();
    if (vorlex::linuxhw::anyHeldSignalPending())
        std::fprintf(stderr, "vorlex: the interrupt was held until the run had finished, so that "
                             "no card was left half written\n");
    // The held signals are discarded at exit.
    return status;
}
