#include "app/vorlex.h"


#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/config_file.h"
#include "app/config_location.h"
#include "app/file_problem.h"
#include "app/run.h"
#include "app/safe_write.h"
#include "platform/bios_video.h"
#include "platform/console.h"
#include "platform/pci_config_space.h"
#include "platform/pcilib.h"

namespace vorlex {
namespace {

// Inclusive: the scan covers buses 0 to 30.
constexpr std::uint8_t kLastScannedBus = 30;
constexpr std::uint8_t kDevicesPerBus = 32;

constexpr std::uint16_t kVendorSt = 0x104A;
constexpr std::uint16_t kVendorSis = 0x1039;

constexpr int kProgramAttempts = 5;
constexpr int kResultAdapterNotOpened = 3;  // also: no serial flash answered
constexpr int kResultSerialAlreadyHeld = 2;
constexpr const char* kErrorIdFlashProgramming = "0FL01";
constexpr std::uint8_t kAttrBlinkingLightRed = 0x8C;
constexpr std::uint8_t kAttrLightRed = 0x0C;
constexpr int kErrorWordLength = 5;  // "ERROR" blinks, the rest does not
constexpr const char* kConfigFileName = "quendrix.cfg";

// First device id and count of each range of the host clock override list, in table order.
struct IdRange {
    std::uint16_t first;
    std::uint16_t count;
};
// Each range runs from first to first + count - 1: {0x0090, 15} covers 0x0090 to 0x009E and leaves
// 0x009F out.
constexpr IdRange kHostClockOverrideRanges[] = {
    {0x00F0, 8},  {0x02E0, 8},  {0x00C0, 16}, {0x0120, 16}, {0x0140, 16}, {0x0160, 16},
    {0x01D0, 16}, {0x0090, 15}, {0x0109, 1},  {0x0130, 16}, {0x0240, 16}, {0x0190, 16},
};

// The list as the program keeps it: (device id << 16) | 0x10DE, ended by -1.
const std::vector<std::int32_t>& hostClockOverrideList() {
    // Built once, on the first call; later calls return the same vector.
    static const std::vector<std::int32_t> list = [] {
        std::vector<std::int32_t> ids;
        // Device 0x00F0 becomes 0x00F010DE. The highest id here, 0x02E7, still gives a positive
        // number, so no entry can be mistaken for the closing -1.
        for (const IdRange& range : kHostClockOverrideRanges)
            for (std::uint16_t i = 0; i < range.count; ++i)
                ids.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(range.first + i) << 16 | kVendorNvidia));
        ids.push_back(-1);
        return ids;
    }();
    return list;
}

bool capabilityListQualifies(Run& run, std::uint8_t bus, std::uint8_t device, std::uint8_t pointer) {
    // The step limit ends the walk even when the next pointers form a circle.
    for (int walked = 0; pointer != 0 && walked < kMaxCapabilities; ++walked) {
        const std::uint8_t id = mech1ReadByte(run, bus, device, pointer);
        if (id == kCapAgp || id == kCapPciExpress) return true;
        // The byte after a capability's id holds the offset of the next capability; 0 ends the
        // list.
        pointer = mech1ReadByte(run, bus, device, static_cast<std::uint8_t>(pointer + 1));
    }
    // The list ended without AGP or PCI Express: a plain PCI card, which stays usable.
    return true;
}

// The command line as main sees it after the option scan: words past argc are absent,
// except that the command word is read where it stands.
struct CommandLine {
    std::vector<std::string> words;
    int argc;
    // Null for a word that was not given. The pointer goes into words, so it must not be kept
    // across a remove.
    const char* arg(int i) const { return i < argc ? words[static_cast<std::size_t>(i)].c_str() : nullptr; }
    // Closes the gap by shifting the later words down and lowers argc, but words keeps its size.
    // Removing word 1 of {prog, -ps, -p, a.rom} leaves argc at 3 with a.rom at 2; the old copy at
    // 3 is hidden by arg.
    void remove(int i) {
        for (int j = i; j + 1 < argc; ++j) words[static_cast<std::size_t>(j)] = words[static_cast<std::size_t>(j + 1)];
        --argc;
    }
};

// What the option scan and the commands leave for reportResult: ps asks for the result file, nw
// skips the wait for a key.
struct MainState {
    int ps = 0;
    int nw = 0;
    // Must be set before a nonzero result is reported, and to at least five characters, since
    // exactly five are copied.
    const char* errorid = nullptr;
};

// The result file, never written through a link planted there nor into a device or FIFO; a
// line on standard error when it cannot be written, the exit status as it was.
void writeResultFile(Run& run, const char* text) {
    constexpr const char* kResultFileName = "errorid.tmp";
    reportWriteProblem(run, kResultFileName, writeWholeFile(kResultFileName, std::string(text) + "\n"));
}

// Ends the run with the given result. A nonzero one shows the error id in red and, unless nw is
// set, waits for a key; 0 prints nothing. The result file is written in both cases, but only with
// ps.
[[noreturn]] void reportResult(Run& run, const MainState& m, int result) {
    if (result != 0) {
        // Eleven characters and the terminator: "ERROR", a space, then five places at index 6 to
        // 10 for the id, giving "ERROR 0FL01".
        char error[12] = "ERROR      ";
        std::memcpy(error + 6, m.errorid, 5);
        if (m.ps) writeResultFile(run, m.errorid);
        cputs(run, "\n   ");
        // Console text goes out before the characters that are written through the BIOS, so the
        // order on the screen holds.
        cflush(run);
        for (int i = 0; i < 11; ++i)
            biosPutCharAttr(run, error[i], i < kErrorWordLength ? kAttrBlinkingLightRed : kAttrLightRed);
        if (!m.nw) {
            cputs(run, " : press '1' to continue\n");
            cflush(run);
            // Any other key is read and dropped.
            while (run.platform.readKey() != '1') {
            }
        }
        exitProgram(result);
    }
    if (m.ps) writeResultFile(run, "PASS");
    exitProgram(0);
}

void printErrorIdTable(Run& run) {
    cputs(run, "Description                      Error ID\n");
    cputs(run, "-------------------------------  --------\n");
    cputs(run, "Flash programming                0FL01   \n");
    cputs(run, "Flash lock check                 0FL02   \n");
    cputs(run, "Flash checksum                   0FL03   \n");
}

// Programs adapter "0", trying again only while the result says the adapter could not be opened.
// Any other result, success included, becomes the exit status at once; reportResult is reached
// only after five such failures in a row.
[[noreturn]] void programLoop(Run& run, MainState& m, const Commands& commands, const CommandLine& line) {
    if (commands.ComLnProgram == nullptr) {
        printhelp(run);
        exitProgram(1);
    }
    for (int attempt = 0; attempt < kProgramAttempts; ++attempt) {
        // File words that were not given arrive as null.
        const int result = commands.ComLnProgram(run, "0", line.arg(2), line.arg(3), 0);
        m.errorid = kErrorIdFlashProgramming;
        if (result != kResultAdapterNotOpened) exitProgram(result);
    }
    reportResult(run, m, kResultAdapterNotOpened);
}

// -c and -v: a command that could not do its job ends with status 1 and no "PASS".
[[noreturn]] void reportCommand(Run& run, const MainState& m, int (*command)(Run&)) {
    if (command == nullptr) {
        printhelp(run);
        exitProgram(1);
    }
    if (command(run) != 0) exitProgram(1);
    // With result 0 errorid is not read; it is still null on this path.
    reportResult(run, m, 0);
}

// Needs words[1] to exist, which vorlexMain ensures by leaving early when there is only the
// program name. Cases without a break rely on the called function not returning. A command whose
// entry is null falls through to the help text and status 1.
[[noreturn]] void dispatch(Run& run, MainState& m, const Commands& commands, const CommandLine& line) {
    const std::string& word = line.words[1];
    if (word.empty() || (word[0] != '-' && word[0] != '/')) {
        printhelp(run);
        exitProgram(1);
    }
    if (word.size() == 2) {
        // The cast keeps characters above 0x7F from reaching tolower as negative values, which it
        // does not accept. Lowering makes "-P" equal to "-p".
        switch (std::tolower(static_cast<unsigned char>(word[1]))) {
        case 'c':
            reportCommand(run, m, commands.ComTLChecksum);
        case 'i':
            if (commands.ComLnInfo == nullptr) break;
            exitProgram(commands.ComLnInfo(run));
        case 'p':
            programLoop(run, m, commands, line);
        case 's':
            if (commands.ComLnSave == nullptr) break;
            exitProgram(commands.ComLnSave(run, "0", line.arg(2), line.arg(3)));
        case 'u': {
            cputs(run, "WARNING !!! Are you sure to force flashing?(y/n) ");
            cflush(run);
            run.app.ch = static_cast<char>(run.platform.readKey());
            cprintf(run, "%c\n", run.app.ch);
            // Anything but y or Y counts as a refusal and ends with 0, before any programming
            // starts.
            if (run.app.ch != 'y' && run.app.ch != 'Y') exitProgram(0);
            cputs(run, "\n");
            // Set before the loop so that it is in place when ComLnProgram runs.
            run.app.uncheck = 1;
            programLoop(run, m, commands, line);
        }
        case 'v':
            reportCommand(run, m, commands.ComTLInfo);
        default:
            break;
        }
        printhelp(run);
        exitProgram(1);
    }
    // Unlike the one-letter commands, "pm" is matched in lower case only. The adapter number comes
    // from the command line here, so the file words sit one place further on, at 3 and 4.
    if (word.size() == 3 && word[1] == 'p' && word[2] == 'm' && commands.ComLnProgram != nullptr) {
        const int result = commands.ComLnProgram(run, line.arg(2), line.arg(3), line.arg(4), 1);
        // This result leaves directly: no error word, no key wait and no result file.
        if (result == kResultSerialAlreadyHeld) exitProgram(kResultSerialAlreadyHeld);
        m.errorid = kErrorIdFlashProgramming;
        reportResult(run, m, result);
    }
    printhelp(run);
    // A word of one character is no command at all; longer unknown words end with 0.
    exitProgram(word.size() >= 3 ? 0 : 1);
}

}  // namespace

bool inHostClockOverrideList(std::int32_t id) {
    for (const std::int32_t entry : hostClockOverrideList()) {
        // Tested before the comparison, so a search for -1 itself, the value an absent device
        // reads as, gives false.
        if (entry == -1) return false;
        if (entry == id) return true;
    }
    return false;
}

void printhelp(Run& run) {
    cputs(run, "\nExample of use: VRX15 -p BIOS.ROM\n");
    cputs(run, " -p <filename>  Flash the ROM using <filename>, then do compare and checksum.\n");
    cputs(run, " -s <filename>  Read ROM and save to <filename>.\n");
    cputs(run, " -v            Display VGA card model name and BIOS version.\n");
    cputs(run, " -c            Display ROM check sum.\n");
}

// Returns the vendor code of the last display controller found, since each hit overwrites the one
// before: with ATI on bus 1 and NVIDIA on bus 2 the run takes the NVIDIA path. ID and the override
// flag are set for NVIDIA only.
int CheckVGABIOS(Run& run) {
    int VGACnt = 0;
    bool found = false;
    std::uint8_t foundBus = 0;
    std::uint8_t foundDevice = 0;
    for (std::uint8_t bus = 0; bus <= kLastScannedBus; ++bus) {
        for (std::uint8_t device = 0; device < kDevicesPerBus; ++device) {
            if (mech1ReadByte(run, bus, device, kRegBaseClass) != kBaseClassDisplay) continue;
            const std::uint8_t pointer = mech1ReadByte(run, bus, device, kRegCapabilitiesPointer);
            // A display controller without a capability list is not counted and cannot be chosen.
            if (pointer == 0) continue;
            if (!capabilityListQualifies(run, bus, device, pointer)) continue;
            // Set once, when the second controller is counted; a third changes nothing.
            if (++VGACnt == 2) run.app.DualVGA = 1;
            found = true;
            foundBus = bus;
            foundDevice = device;
        }
    }
    if (!found) return kVendorCodeUnknown;
    switch (mech1ReadWord0(run, foundBus, foundDevice)) {
    case kVendorAti:
        return kVendorCodeAti;
    case kVendorNvidia:
        // The first configuration dword has the device id in its upper half and the vendor id in
        // its lower, the same layout as the list entries.
        run.app.ID = static_cast<std::int32_t>(mech1ReadDword0(run, foundBus, foundDevice));
        run.app.host_clk_override_flag = inHostClockOverrideList(run.app.ID) ? 1 : 0;
        return kVendorCodeNvidia;
    case kVendorSt:
        return kVendorCodeSt;
    case kVendorSis:
        return kVendorCodeSis;
    default:
        return kVendorCodeUnknown;
    }
}

namespace {

// quendrix.cfg of the current directory, or where it has none the installed one; null after
// the lines that say why neither can be read.
FILE* openProgramConfiguration(Run& run) {
    FileKind configKind = FileKind::Regular;
    int openError = 0;
    const char* configPath = kConfigFileName;
    FILE* file = openConfigurationFile(configPath, configKind, openError);
    // Only where the current directory has none at all: anything standing under the name there
    // is the user's and is refused for what it is.
    if (file == nullptr && openError == ENOENT && !run.setup.installedConfiguration.empty()) {
        configPath = run.setup.installedConfiguration.c_str();
        file = openConfigurationFile(configPath, configKind, openError);
        if (file != nullptr)
            ceprintf(run, "vorlex: no quendrix.cfg in the current directory; using the installed %s\n", configPath);
    }
    if (file == nullptr) {
        cputs(run, "Error opening quendrix.cfg\n");
        if (configKind != FileKind::Regular)
            ceprintf(run, "vorlex: \"%s\" is %s, not a regular file: it was not read.\n", configPath,
                     fileKindPhrase(configKind));
        else
            explainOpenFailure(run, configPath, openError);
        return nullptr;
    }
    return file;
}

// The tables quendrix.cfg is read into; false after the line that says they could not be made.
bool allocateConfiguration(Run& run) {
    try {
        run.config.asicinfo.assign(kMaxAsics, ASICINFO{});
        run.config.rominfo.assign(kMaxRoms, ROMINFO{});
    } catch (const std::bad_alloc&) {
        run.config.asicinfo.clear();
        run.config.rominfo.clear();
        cputs(run, "Memory allocation error\n");
        return false;
    }
    return true;
}

// Reads the opened file into the tables and closes it; false after the line that says it
// defines no ASIC or no ROM.
bool readProgramConfiguration(Run& run, FILE* file) {
    readconfig(run, file);
    std::fclose(file);

    if (run.config.nasic == 0) {
        cputs(run, "No ASIC is defined in quendrix.cfg\n");
        return false;
    }
    if (run.config.nrom == 0) {
        cputs(run, "No ROM is defined in quendrix.cfg\n");
        return false;
    }
    return true;
}

}  // namespace

bool loadProgramConfiguration(Run& run) {
    FILE* file = openProgramConfiguration(run);
    if (file == nullptr) return false;
    if (!allocateConfiguration(run)) {
        std::fclose(file);
        return false;
    }
    return readProgramConfiguration(run, file);
}

int vorlexMain(Run& run, const std::vector<std::string>& args, const Commands& commands) {
    cprintf(run, "\nMorvane Flash Utility %s\n", kRevision);
    run.platform.setDirectAddressing(true);

    const int vendor = CheckVGABIOS(run);
    switch (vendor) {
    case kVendorCodeAti: cputs(run, "\nThis is ATi VGA card\n"); break;
    case kVendorCodeNvidia: cputs(run, "\nThis is NVIDIA VGA card\n"); break;
    case kVendorCodeSt: cputs(run, "\nThis is ST VGA card\n\n"); break;
    case kVendorCodeSis: cputs(run, "\nThis is SiS VGA card\n\n"); break;
    default: cputs(run, "\nThis VGA card is UNKNOWN\n\n"); break;
    }
    if (vendor == kVendorCodeNvidia) {
        // The driver's result is the exit status, so a script can tell a failure.
        const int result = commands.pelquin != nullptr ? commands.pelquin(run, args) : 0;
        run.platform.setDirectAddressing(false);
        return result;
    }
    if (vendor != kVendorCodeAti) return 0;

    FILE* file = openProgramConfiguration(run);
    if (file == nullptr) return 1;
    struct FileCloser {
        FILE*& f;
        ~FileCloser() { if (f) std::fclose(f); }
    } closer{file};

    if (!allocateConfiguration(run)) return 1;

    if (args.size() <= 1) {
        printhelp(run);
        return 0;
    }

    CommandLine line{args, static_cast<int>(args.size())};
    MainState m;
    for (int i = 1; i < line.argc;) {
        const std::string& w = line.words[static_cast<std::size_t>(i)];
        if (w == "-ps") m.ps = 1;
        else if (w == "-nw") m.nw = 1;
        else if (w == "-d") run.debugMode = 1;
        else if (w == "-f") run.app.force = 1;
        else if (w == "-nl") {
            printErrorIdTable(run);
            return 1;
        } else {
            ++i;
            continue;
        }
        line.remove(i);
    }
    if (run.platform.fastMode())
        dprintf(run, "Fast mode: erase and program routines wait for the part by its own status\n");

    const bool read = readProgramConfiguration(run, file);
    file = nullptr;
    if (!read) return 1;
    dispatch(run, m, commands, line);
}

}  // namespace vorlex
