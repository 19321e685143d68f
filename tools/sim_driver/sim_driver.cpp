#include "sim_driver.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string_view>

#include "app/config_location.h"
#include "app/help_text.h"
#include "app/safe_write.h"
#include "front_end/flash_front_end.h"
#include "app/run.h"
#include "sim/demo_machine.h"
#include "sim/demo_rom.h"
#include "sim/machine_file.h"
#include "machine_survey.h"
#include "sim/rom_file_lock.h"
#include "recovery/recovery.h"
#include "sim/sim_platform.h"
#include "snapshot/snapshot.h"

namespace vorlex::sim {
namespace {

constexpr int kStatusUsage = 2;
constexpr unsigned long long kNanosecondsPerUs = 1000;
// A ROM file that could not be written back, or a trace that could not be written: never
// success, whatever the program returned.
constexpr int kStatusWriteBackFailed = 2;
constexpr int kStatusTraceFailed = 2;

const char* const kUsage =
    "usage: vorlex-sim [--machine FILE] [--rom-outside-machine-dir] [--trace FILE] [--no-save]\n"
    "                  [--demo-image FILE] [--disk-space BYTES] [--interrupt-at MICROSECONDS]\n"
    "                  [--power-cut-at MICROSECONDS] [--fast] [--list] [--backup-dir DIR]\n"
    "                  [--no-backup] [--progress] [--no-progress] [--utc-start YYYYMMDDTHHMMSSZ]\n"
    "                  [--help] [--version] [--]\n"
    "                  [program arguments]\n"
    "       vorlex-sim [--machine FILE] [--rom-outside-machine-dir] [--trace FILE] [--no-save]\n"
    "                  --snapshot DIR\n"
    "       vorlex-sim [--machine FILE] [--rom-outside-machine-dir] [--trace FILE]\n"
    "                  [--card BUS:SLOT] --read FILE | --verify FILE\n"
    "       vorlex-sim [--machine FILE] [--rom-outside-machine-dir] [--trace FILE] [--no-save]\n"
    "                  [--interrupt-at MICROSECONDS] [--fast] [--backup-dir DIR] [--no-backup]\n"
    "                  [--progress] [--no-progress] [--utc-start YYYYMMDDTHHMMSSZ]\n"
    "                  [--card BUS:SLOT] [--other-card] --restore FILE\n";

const char* const kOptions =
    "Runs the flash utility against a simulated PC.\n"
    "  --machine FILE       the machine file (without it: the built-in demo machine)\n"
    "  --rom-outside-machine-dir\n"
    "                       use ROM files outside the machine file's directory (absolute\n"
    "                       paths, \"..\"), as the machine file names them\n"
    "  --trace FILE         the run's trace\n"
    "  --no-save            the ROM files are not written back\n"
    "  --demo-image FILE    write an update image for the demo machine's card\n"
    "  --disk-space BYTES   no file the program writes grows past BYTES\n"
    "  --interrupt-at US    the user's interrupt, from that virtual time on\n"
    "  --power-cut-at US    the power goes at that virtual time: the run stops there, with no\n"
    "                       clean-up of the program, each part keeps what it held then and\n"
    "                       the status is 121 (a time after the run's end does nothing)\n"
    "  --fast               erase and program routines wait for the part by its own status\n"
    "  --snapshot DIR       the snapshot of the machine in DIR, in place of the program\n"
    "  --read FILE          the card's whole part, raw, into FILE (\"-\": standard output),\n"
    "                       in place of the program\n"
    "  --verify FILE        compares the card's part with FILE, in place of the program\n"
    "  --restore FILE       writes FILE, a whole part --read took of the card, back onto the\n"
    "                       part (backed up, erased, programmed, read back), in place of the program\n"
    "  --other-card         --restore takes FILE even where its backup name names another card\n"
    "  --card BUS:SLOT      the card --read, --verify and --restore work on, as --list shows its address\n"
    "                       (default: the card the program commands would use)\n"
    "  --list               the machine's display controllers; the program does not run\n"
    "  --backup-dir DIR     before each erase, the whole part is saved into DIR\n"
    "  --no-backup          no backups (the default)\n"
    "  --progress           the progress line on standard error, on the virtual clock\n"
    "  --no-progress        none (the default when standard error is no terminal)\n"
    "  --utc-start TIME     the simulated PC's UTC time at the start (default: the host's)\n"
    "  --help, --version    this text; the version and the build's commit\n";

// "20261224T171600Z" as seconds since 1970, UTC.
std::optional<std::time_t> utcStamp(const std::string& text) {
    // Zeroed first, because strptime sets just the fields its format names and timegm reads the
    // others too.
    std::tm parts{};
    const char* end = strptime(text.c_str(), "%Y%m%dT%H%M%SZ", &parts);
    // strptime stops where the format ends, so text left over, as in "20261224T171600Zx", has to
    // be refused here.
    if (end == nullptr || *end != '\0') return std::nullopt;
    // timegm takes the fields as UTC; mktime would shift them by the host's time zone.
    return timegm(&parts);
}

// True when there is no problem; otherwise the line on standard error that tells why the
// file (the demo image, the trace) was not written, and false.
bool reportedOwnFileProblem(const std::string& path, const WriteProblem& problem, const char* what) {
    if (problem.refused != FileKind::Missing) {
        std::fprintf(stderr, "vorlex-sim: \"%s\" is %s, not a regular file: it was left as it is and the %s was not written\n",
                     path.c_str(), fileKindPhrase(problem.refused), what);
        return false;
    }
    if (problem.error != 0) {
        std::fprintf(stderr, "vorlex-sim: could not write the %s to %s: %s\n", what, path.c_str(), std::strerror(problem.error));
        return false;
    }
    return true;
}

// Writes one of vorlex-sim's own files (the demo image, the trace) the way the program writes
// its own: never through a symbolic link, and only over a regular file, through a temporary
// file renamed over it. False, with a line on standard error naming the file, when it was not
// written.
bool writeOwnFile(const std::string& path, std::string_view contents, const char* what) {
    const WriteProblem problem = writeWholeFile(path, contents);
    return reportedOwnFileProblem(path, problem, what);
}

// --trace FILE, before the run: a name held by anything but a regular file is refused at once,
// so that no run is made for a trace that cannot be kept.
bool traceTargetUsable(const std::string& path) {
    return reportedOwnFileProblem(path, checkWriteTarget(path), "trace");
}

// --disk-space: while the program runs, no file it writes grows past the given size, as on
// a disk that is full; a write past it fails (vorlex-sim ignores the signal the kernel would
// send, see runSimulator).
class DiskSpaceLimit {
public:
    explicit DiskSpaceLimit(std::optional<unsigned long long> bytes) {
        if (!bytes || getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        rlimit limited = saved_;
        limited.rlim_cur = static_cast<rlim_t>(*bytes);
        if (saved_.rlim_max != RLIM_INFINITY && limited.rlim_cur > saved_.rlim_max) limited.rlim_cur = saved_.rlim_max;
        active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~DiskSpaceLimit() { lift(); }
    // The shell's own limit again (for vorlex-sim's write-back).
    void lift() {
        if (active_) setrlimit(RLIMIT_FSIZE, &saved_);
        active_ = false;
    }
    DiskSpaceLimit(const DiskSpaceLimit&) = delete;
    DiskSpaceLimit& operator=(const DiskSpaceLimit&) = delete;

private:
    rlimit saved_{};
    bool active_ = false;
};

// Digits only: stoull by itself would skip leading blanks and take a sign, turning "-1" into the
// largest value. The catch is then left with numbers too large for the type, such as
// 18446744073709551616.
std::optional<unsigned long long> byteCount(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    try {
        return std::stoull(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Writes back the ROM file of every card whose part the run changed; a part left as it was
// leaves its file alone (so a run beside another does not undo that one's flash); after a
// power cut, each part as it held at that instant. False when a file could not be written.
bool saveRoms(Machine& machine, RomFileLocks& locks) {
    bool saved = true;
    for (std::size_t i = 0; i < machine.cardCount(); ++i) {
        SimCard& card = machine.card(i);
        std::optional<std::vector<std::uint8_t>> heldAtCut;
        if (machine.powerWasCut()) heldAtCut = card.partHeldAtPowerCut();
        const std::vector<std::uint8_t>* contents = heldAtCut ? &*heldAtCut : card.partContents();
        if (contents == nullptr || card.config().romPath.empty() || *contents == card.config().romContents) continue;
        std::string problem;
        if (!locks.writeBack(card.config().romPath, *contents, problem)) {
            std::fprintf(stderr, "vorlex-sim: could not write the ROM of card %d back to %s: %s\n",
                         card.index(), card.config().romPath.c_str(), problem.c_str());
            saved = false;
        }
    }
    return saved;
}

// The way back's options as given: --read, --verify, --restore and --card with their
// arguments, --other-card.
struct RecoveryOptions {
    std::optional<std::string> readFile;
    std::optional<std::string> verifyFile;
    std::optional<std::string> restoreFile;
    std::optional<std::string> card;
    bool otherCard = false;
};

// What is wrong with the way the way back's options were given beside the rest, or nothing.
std::string recoveryMisuse(const RecoveryOptions& recovery, bool snapshot, bool programArguments) {
    std::vector<std::string> commands;
    if (recovery.readFile) commands.push_back("--read");
    if (recovery.verifyFile) commands.push_back("--verify");
    if (recovery.restoreFile) commands.push_back("--restore");
    if (commands.size() > 1) return commands[0] + " and " + commands[1] + " are two commands: give one of them";
    if (recovery.card && commands.empty()) return "--card goes with --read, --verify or --restore";
    if (recovery.otherCard && !recovery.restoreFile) return "--other-card goes with --restore";
    if (commands.empty()) return {};
    const std::string& option = commands[0];
    if (snapshot) return option + " and --snapshot are two commands: give one of them";
    if (programArguments) return option + " runs in place of the program and takes no program arguments";
    return {};
}

}  // namespace

int runSimulator(const std::vector<std::string>& args) {
    // A file-size limit (ulimit -f, or --disk-space) is met as a full disk: a write past it
    // fails and the file being written is removed and said, instead of the signal ending the
    // run with a partial copy of a part left beside the file.
    signal(SIGXFSZ, SIG_IGN);
    std::string machinePath;
    std::string tracePath;
    std::string demoImagePath;
    std::string snapshotDir;  // --snapshot: the snapshot in place of the program
    // --read, --verify, --restore: the way back in place of the program, on the card --card names.
    RecoveryOptions recovery;
    bool save = true;
    RomPaths romPaths = RomPaths::InsideMachineDirectory;
    bool fast = false;
    bool list = false;
    std::string backupDirectory;
    int progress = -1;  // forced on (1) or off (0); otherwise as standard error is a terminal
    std::optional<std::time_t> utcStart;
    std::optional<unsigned long long> diskSpace;
    std::optional<unsigned long long> interruptAt;
    std::optional<unsigned long long> powerCutAt;
    std::vector<std::string> programArgs{"vorlex"};
    std::size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--machine" || a == "--trace" || a == "--demo-image" || a == "--snapshot") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "vorlex-sim: %s needs a file name\n%s", a.c_str(), kUsage);
                return kStatusUsage;
            }
            (a == "--machine" ? machinePath : a == "--trace" ? tracePath : a == "--snapshot" ? snapshotDir : demoImagePath) =
                args[++i];
        } else if (a == "--other-card") {
            recovery.otherCard = true;
        } else if (a == "--read" || a == "--verify" || a == "--restore" || a == "--card") {
            // "--" ends the options; it is no file name.
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1] == "--") {
                std::fprintf(stderr, "vorlex-sim: %s needs %s\n%s", a.c_str(),
                             a == "--card" ? "the card's address, BUS:SLOT" : "a file name", kUsage);
                return kStatusUsage;
            }
            (a == "--read"      ? recovery.readFile
             : a == "--verify"  ? recovery.verifyFile
             : a == "--restore" ? recovery.restoreFile
                                : recovery.card) = args[++i];
        } else if (a == "--disk-space") {
            diskSpace = i + 1 < args.size() ? byteCount(args[i + 1]) : std::nullopt;
            if (!diskSpace) {
                std::fprintf(stderr, "vorlex-sim: --disk-space needs a number of bytes\n%s", kUsage);
                return kStatusUsage;
            }
            ++i;
        } else if (a == "--interrupt-at") {
            // The user's Ctrl-C, from this virtual time on.
            interruptAt = i + 1 < args.size() ? byteCount(args[i + 1]) : std::nullopt;
            if (!interruptAt) {
                std::fprintf(stderr, "vorlex-sim: --interrupt-at needs a time in microseconds\n%s", kUsage);
                return kStatusUsage;
            }
            ++i;
        } else if (a == "--power-cut-at") {
            powerCutAt = i + 1 < args.size() ? byteCount(args[i + 1]) : std::nullopt;
            // In nanoseconds on the machine's clock it must still be a time.
            constexpr unsigned long long kLatestCutUs = std::numeric_limits<std::uint64_t>::max() / kNanosecondsPerUs;
            if (!powerCutAt || *powerCutAt > kLatestCutUs) {
                std::fprintf(stderr, "vorlex-sim: --power-cut-at needs a time in microseconds\n%s", kUsage);
                return kStatusUsage;
            }
            ++i;
        } else if (a == "--no-save") {
            save = false;
        } else if (a == "--rom-outside-machine-dir") {
            romPaths = RomPaths::Anywhere;
        } else if (a == "--fast") {
            fast = true;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--backup-dir") {
            // "--" ends the options; it is no directory.
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1] == "--") {
                std::fprintf(stderr, "vorlex-sim: --backup-dir needs a directory\n%s", kUsage);
                return kStatusUsage;
            }
            backupDirectory = args[++i];
        } else if (a == "--no-backup") {
            backupDirectory.clear();
        } else if (a == "--progress" || a == "--no-progress") {
            progress = a == "--progress" ? 1 : 0;
        } else if (a == "--utc-start") {
            utcStart = i + 1 < args.size() ? utcStamp(args[i + 1]) : std::nullopt;
            if (!utcStart) {
                std::fprintf(stderr, "vorlex-sim: --utc-start needs a time as YYYYMMDDTHHMMSSZ\n%s", kUsage);
                return kStatusUsage;
            }
            ++i;
        } else if (a == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kOptions, stdout);
            std::fputs(programCommandsHelp().c_str(), stdout);
            return 0;
        } else if (a == "--version") {
            std::fputs(versionLine("vorlex-sim").c_str(), stdout);
            return 0;
        } else if (a.rfind("--", 0) == 0) {
            // A mistyped option must not run the demo machine in place of the one meant.
            std::fprintf(stderr, "vorlex-sim: unknown option %s\n%s", a.c_str(), kUsage);
            return kStatusUsage;
        } else {
            break;
        }
    }
    for (; i < args.size(); ++i) programArgs.push_back(args[i]);
    if (!snapshotDir.empty() && programArgs.size() > 1) {
        std::fprintf(stderr, "vorlex-sim: --snapshot runs in place of the program and takes no program arguments\n%s",
                     kUsage);
        return kStatusUsage;
    }
    if (const std::string misuse = recoveryMisuse(recovery, !snapshotDir.empty(), programArgs.size() > 1);
        !misuse.empty()) {
        std::fprintf(stderr, "vorlex-sim: %s\n%s", misuse.c_str(), kUsage);
        return kRecoveryUsage;
    }
    if (!tracePath.empty() && !list && !traceTargetUsable(tracePath)) return kStatusTraceFailed;
    if (!demoImagePath.empty()) {
        const std::vector<std::uint8_t> image = demoUpdateImage();
        const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
        if (!writeOwnFile(demoImagePath, bytes, "demo image")) return kStatusUsage;
    }

    // Held until the run ends: no second run works on these ROM files meanwhile.
    RomFileLocks locks(save);
    MachineConfig config;
    try {
        config = machinePath.empty() ? parseMachine(demoMachineText(), "(built-in demo machine)", "")
                                     : loadMachineFile(machinePath, &locks, romPaths);
        if (machinePath.empty()) {
            // The demo card's part holds a demo BIOS; the rest of the part is erased.
            const std::vector<std::uint8_t> image = demoRomImage();
            std::copy(image.begin(), image.end(), config.cards.front().romContents.begin());
        }
    } catch (const MachineFileError& e) {
        std::fprintf(stderr, "vorlex-sim: %s\n", e.what());
        return kStatusUsage;
    }

    Machine machine(std::move(config));
    if (list) {
        // The machine's display controllers; the program does not run and nothing is written.
        std::fputs(listDisplayControllers(surveyMachine(machine), ProgramSetup{installedConfiguration()}).c_str(), stdout);
        return 0;
    }
    StdioTerminal terminal;
    SimPlatform platform(machine, terminal);
    if (interruptAt) platform.interruptFrom(*interruptAt);
    platform.setFastMode(fast);
    TerminalFrontEnd frontEnd(backupDirectory, progressShown(progress));
    platform.attachFrontEnd(&frontEnd, utcStart.value_or(std::time(nullptr)));
    DiskSpaceLimit* limitInForce = nullptr;
    if (powerCutAt) {
        // The machine stops where the program is: none of its clean-up runs (no destructor,
        // no exit hook), so the process ends here, once the trace and ROM files are kept.
        machine.cutPowerAt(*powerCutAt * kNanosecondsPerUs, [&] {
            terminal.flush();
            if (limitInForce != nullptr) limitInForce->lift();
            std::fprintf(stderr, "vorlex-sim: the power was cut at %llu microseconds of virtual time\n", *powerCutAt);
            platform.speakerTone(0);
            machine.finishTrace();
            const bool kept = tracePath.empty() || writeOwnFile(tracePath, machine.trace().text(), "trace");
            const bool saved = !save || machinePath.empty() || saveRoms(machine, locks);
            locks.releaseAll();
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(!saved ? kStatusWriteBackFailed : !kept ? kStatusTraceFailed : kStatusPowerCut);
        });
    }
    int status = 0;
    {
        DiskSpaceLimit limit(diskSpace);
        limitInForce = &limit;
        try {
            const ProgramSetup setup{installedConfiguration()};
            if (recovery.readFile) status = readCard(platform, {*recovery.readFile, recovery.card, setup});
            else if (recovery.verifyFile) status = verifyCard(platform, {*recovery.verifyFile, recovery.card, setup});
            else if (recovery.restoreFile)
                status = restoreCard(platform, {*recovery.restoreFile, recovery.card, setup, recovery.otherCard});
            else if (!snapshotDir.empty()) status = writeSnapshot(platform, snapshotDir);
            else status = runProgram(platform, programArgs, setup);
        } catch (const SimulationStop& stop) {
            terminal.flush();
            std::fprintf(stderr, "vorlex-sim: %s\n", stop.message.c_str());
            status = stop.status;
        }
        terminal.flush();
        limitInForce = nullptr;
    }
    platform.speakerTone(0);
    machine.finishTrace();
    const bool traced = tracePath.empty() || writeOwnFile(tracePath, machine.trace().text(), "trace");
    if (save && !machinePath.empty() && !saveRoms(machine, locks)) return kStatusWriteBackFailed;
    return traced ? status : kStatusTraceFailed;
}

}  // namespace vorlex::sim
