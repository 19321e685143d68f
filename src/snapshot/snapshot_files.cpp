// "--snapshot DIR": the snapshot's machine file and ROM files, written the way the program
// writes every file (never through a symbolic link, never over a device, FIFO or directory).
// A ROM file holds the whole part, the HDCP kilobyte of the chips that have one included, so
// it is for its owner alone (0600); the machine file holds no part's bytes (0644).
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/safe_write.h"
#include "platform/console.h"
#include "snapshot/snapshot.h"

namespace vorlex {
namespace {

constexpr int kStatusWhole = 0;
constexpr int kStatusIncomplete = 1;
constexpr int kStatusNotWritten = 2;
constexpr mode_t kDirectoryMode = 0755;
constexpr const char* kMachineFileName = "machine.json";

// DIR itself: made when missing; a symbolic link or anything but a directory is refused, so
// that no file lands where someone else pointed the name.
bool prepareDirectory(Run& run, const std::string& directory) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a directory is seen as a link and
    // refused below.
    if (::lstat(directory.c_str(), &info) != 0) {
        // Makes one level only: when the parent is missing too, mkdir fails and its error is the
        // one printed.
        if (errno == ENOENT && ::mkdir(directory.c_str(), kDirectoryMode) == 0) return true;
        ceprintf(run, "vorlex: the snapshot directory \"%s\" cannot be made: %s\n", directory.c_str(),
                 std::strerror(errno));
        return false;
    }
    if (S_ISDIR(info.st_mode)) return true;
    ceprintf(run, "vorlex: \"%s\" is %s, not a directory: no snapshot was written there\n", directory.c_str(),
             fileKindPhrase(fileKindOf(info.st_mode)));
    return false;
}

bool writeFile(Run& run, const std::string& path, std::string_view contents, FileReaders readers) {
    const WriteProblem problem = writeWholeFile(path, contents, readers);
    reportWriteProblem(run, path, problem);
    return !problem.any();
}

// The order decides which phrase wins: a driver's hold comes before any answer of the part, and an
// answer before a missing name. Plain "straight" wiring goes unmentioned, while "inverted" adds ",
// inverted wiring" after the part's name.
std::string partText(const CardSnapshot& card) {
    if (!card.heldBy.empty()) return "held by the driver " + card.heldBy + ", not read";
    if (card.flashAnswer == "none") return "flash part does not answer";
    if (!card.flashAnswer.empty()) return "flash part answers " + card.flashAnswer + ", not known";
    if (card.flash.empty()) return "no flash part of its own";
    return card.flash + (card.wiring.empty() || card.wiring == "straight" ? "" : ", " + card.wiring + " wiring");
}

}  // namespace

int writeSnapshot(Platform& platform, const std::string& directory) {
    const MachineSnapshot snapshot = takeMachineSnapshot(platform);
    Run run(platform);
    if (!prepareDirectory(run, directory)) return kStatusNotWritten;
    const std::string base = directory.empty() || directory.back() == '/' ? directory : directory + "/";

    std::vector<std::string> romFiles(snapshot.cards.size());
    bool written = true;
    bool whole = true;
    for (std::size_t i = 0; i < snapshot.cards.size(); ++i) {
        const CardSnapshot& card = snapshot.cards[i];
        whole = whole && card.heldBy.empty() && card.flashAnswer.empty();
        if (card.contents.empty()) continue;
        romFiles[i] = "card" + std::to_string(i) + ".rom";
        const std::string bytes(card.contents.begin(), card.contents.end());
        written = writeFile(run, base + romFiles[i], bytes, FileReaders::OwnerOnly) && written;
    }
    written = written && writeFile(run, base + kMachineFileName, machineFileText(snapshot, romFiles),
                                   FileReaders::Everyone);
    if (!written) return kStatusNotWritten;

    cprintf(run, "Snapshot of %d card(s) and %d other device(s): %s%s\n", static_cast<int>(snapshot.cards.size()),
            static_cast<int>(snapshot.devices.size()), base.c_str(), kMachineFileName);
    for (std::size_t i = 0; i < snapshot.cards.size(); ++i) {
        const CardSnapshot& card = snapshot.cards[i];
        cprintf(run, "card %d: bus %d slot %d, %04x:%04x, %s%s%s\n", static_cast<int>(i), card.bus, card.slot,
                card.vendor, card.device, partText(card).c_str(), romFiles[i].empty() ? "" : ", ",
                romFiles[i].c_str());
    }
    platform.consoleFlush();
    return whole ? kStatusWhole : kStatusIncomplete;
}

}  // namespace vorlex
