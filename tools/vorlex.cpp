// vorlex: the flash utility on a real Linux PC.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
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
#include "recovery/recovery.h"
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
    // --read FILE, --verify FILE, --restore FILE and --card BUS:SLOT: the way back, in place
    // of a command; --other-card lets --restore take another card's backup.
    std::optional<std::string> readFile;
    std::optional<std::string> verifyFile;
    std::optional<std::string> restoreFile;
    std::optional<std::string> card;
    bool otherCard = false;
    std::string recoveryProblem;  // how they were misused
    std::vector<std::string> programArgs;
};

// The argument of an option at args[i], or nothing when there is none ("--" ends the options
// and is no argument).
std::optional<std::string> optionArgument(const std::vector<std::string>& args, std::size_t i) {
    if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1] == "--") return std::nullopt;
    return args[i + 1];
}

// What is wrong with the way --read, --verify, --restore, --card and --other-card were
// given, or nothing.
std::string recoveryMisuse(const ExecutableOptions& options) {
    if (!options.recoveryProblem.empty()) return options.recoveryProblem;
    std::vector<std::string> commands;
    if (options.readFile) commands.push_back("--read");
    if (options.verifyFile) commands.push_back("--verify");
    if (options.restoreFile) commands.push_back("--restore");
    if (commands.size() > 1) return commands[0] + " and " + commands[1] + " are two commands: give one of them";
    if (options.card && commands.empty()) return "--card goes with --read, --verify or --restore";
    if (options.otherCard && !options.restoreFile) return "--other-card goes with --restore";
    if (!commands.empty() && options.programArgs.size() > 1)
        return commands[0] + " runs in place of a program command and takes no program arguments";
    return {};
}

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
        else if (a == "--other-card") options.otherCard = true;
        else if (a == "--backup-dir") {
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1] == "--") {
                options.problem = "--backup-dir needs a directory";
                break;
            }
            options.backupDirectory = args[++i];
        } else if (a == "--read" || a == "--verify" || a == "--restore" || a == "--card") {
            const std::optional<std::string> value = optionArgument(args, i);
            if (!value) {
                options.recoveryProblem = a + (a == "--card" ? " needs the card's address, BUS:SLOT" : " needs a file name");
                break;
            }
            (a == "--read"      ? options.readFile
             : a == "--verify"  ? options.verifyFile
             : a == "--restore" ? options.restoreFile
                                : options.card) = *value;
            ++i;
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
    "       vorlex [--card BUS:SLOT] --read FILE | --verify FILE\n"
    "       vorlex [--backup-dir DIR] [--no-backup] [--progress] [--no-progress] [--fast]\n"
    "              [--card BUS:SLOT] [--other-card] --restore FILE\n"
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
    "  --read FILE       the card's whole part, raw, into FILE (\"-\": standard output),\n"
    "                    in place of a command\n"
    "  --verify FILE     compares the card's part with FILE, in place of a command\n"
    "  --restore FILE    writes FILE, a whole part --read took of this card, back onto the\n"
    "                    part (backed up, erased, programmed, read back), in place of a command\n"
    "  --other-card      --restore takes FILE even where its backup name names another card\n"
    "  --card BUS:SLOT   the card --read, --verify and --restore work on, as --list shows its address\n"
    "                    (default: the card the program commands would use)\n"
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
    if (const std::string misuse = recoveryMisuse(options); !misuse.empty()) {
        std::fprintf(stderr, "vorlex: %s\n%s", misuse.c_str(), kUsage);
        return vorlex::kRecoveryUsage;
    }
    // A verification that could not be made is no difference found.
    const int refused = options.verifyFile ? vorlex::kVerifyNotCompared : kStatusRefused;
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
        return refused;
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
        return refused;
    }
    platform->setFastMode(options.fast);
    const vorlex::ProgramSetup setup{vorlex::installedConfiguration()};
    int status = 0;
    if (options.readFile) status = vorlex::readCard(*platform, {*options.readFile, options.card, setup});
    else if (options.verifyFile) status = vorlex::verifyCard(*platform, {*options.verifyFile, options.card, setup});
    else if (options.restoreFile)
        status = vorlex::restoreCard(*platform, {*options.restoreFile, options.card, setup, options.otherCard});
    else if (snapshot) status = vorlex::writeSnapshot(*platform, args[2]);
    else status = vorlex::runProgram(*platform, args, setup);
    platform.reset();
    if (vorlex::linuxhw::anyHeldSignalPending())
        std::fprintf(stderr, "vorlex: the interrupt was held until the run had finished, so that "
                             "no card was left half written\n");
    // The held signals are discarded at exit.
    return status;
}
