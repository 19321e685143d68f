// --restore FILE: a whole part written back onto the card it came from. The file takes the
// place of a program command's image checks: it must be exactly the part's size, hold the
// card's own HDCP kilobyte where the chip keeps one, and not be named as another card's
// backup unless --other-card says so. Then the part is erased and programmed by the program
// commands' own routines and read back whole.
#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/vorlex.h"
#include "ati/restore_part.h"
#include "nv/restore_part.h"
#include "platform/console.h"
#include "platform/pci_config_space.h"
#include "recovery/backup_name.h"
#include "recovery/card_choice.h"
#include "recovery/part_comparison.h"
#include "recovery/recovery.h"
#include "recovery/whole_file.h"
#include "recovery/whole_part.h"

namespace vorlex {
namespace {

constexpr const char* kUntouched = "not restored: nothing was written, the card is as it was";

std::string byteCount(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string namedCardText(const NamedCard& card) {
    WholePart named;
    named.address = card.address;
    named.vendor = card.vendor;
    named.device = card.device;
    return cardText(named);
}

// Why the file cannot be this card's part, with the status; nothing when it can.
struct Refusal {
    int status;
};

std::optional<Refusal> refuseFile(Run& run, const RecoveryRequest& request, const std::vector<std::uint8_t>& file,
                                  const WholePart& part, const std::string& partText) {
    const char* name = request.file.c_str();
    if (file.size() != part.bytes.size()) {
        ceprintf(run, "vorlex: \"%s\" holds %s, not the %s: it is no copy of that part, and nothing was written.\n",
                 name, byteCount(file.size()).c_str(), partText.c_str());
        return Refusal{kRestoreFileUnusable};
    }
    if (const std::optional<NamedCard> named = backupNamedCard(request.file)) {
        const NamedCard card{part.address, part.vendor, part.device};
        if (!(*named == card) && !request.otherCard) {
            ceprintf(run,
                     "vorlex: \"%s\" is named as the backup of %s, not of %s: nothing was written; --other-card "
                     "restores it all the same.\n",
                     name, namedCardText(*named).c_str(), cardText(part).c_str());
            return Refusal{kRestoreRefused};
        }
    }
    if (part.protectedKilobyte) {
        const ByteRange& kilobyte = *part.protectedKilobyte;
        if (!findDifferences(part.bytes, file, kilobyte.first, kilobyte.last + 1).none()) {
            ceprintf(run,
                     "vorlex: \"%s\" holds another HDCP kilobyte (%s) than %s: it is another card's part, and "
                     "nothing was written.\n",
                     name, rangeText(kilobyte, offsetDigits(static_cast<std::uint32_t>(part.bytes.size()))).c_str(),
                     cardText(part).c_str());
            return Refusal{kRestoreRefused};
        }
    }
    return std::nullopt;
}

void backedUpLine(Run& run) {
    cputs(run, "backed up: the part as the card held it, before the erase (standard error names the file; none "
               "with --no-backup)\n");
}

// The part written back by the path of the card's vendor; nothing after the lines that say
// why when the ATI path's quendrix.cfg cannot be read.
std::optional<PartRestore> writeBack(Run& run, const std::vector<std::uint8_t>& file, const WholePart& part,
                                     const std::optional<KeptRange>& kept) {
    if (part.vendor == kVendorAti && !loadProgramConfiguration(run)) return std::nullopt;
    run.platform.setDirectAddressing(true);
    PartRestore result =
        part.vendor == kVendorAti
            ? restoreAtiPart(run, part.address.bus, part.address.slot, file, kept, backedUpLine)
            : restoreNvPart(run, part.address.bus, part.address.slot, part.device, file, backedUpLine);
    run.platform.setDirectAddressing(false);
    return result;
}

// The phases after the checks; the exit status.
int restoreOnCard(Run& run, const RecoveryRequest& request, const std::vector<std::uint8_t>& file,
                  const WholePart& part) {
    std::optional<KeptRange> kept;
    if (part.protectedKilobyte) kept = KeptRange{part.protectedKilobyte->first, part.protectedKilobyte->last + 1};
    const std::optional<PartRestore> written = writeBack(run, file, part, kept);
    if (!written) {
        cprintf(run, "%s\n", kUntouched);
        return kRestoreRefused;
    }
    const PartRestore& result = *written;
    if (!result.refusal.empty()) {
        ceprintf(run, "vorlex: %s: %s, so it was not restored.\n", cardText(part).c_str(), result.refusal.c_str());
        cprintf(run, "%s\n", kUntouched);
        return kRestoreRefused;
    }
    const auto partSize = static_cast<std::uint32_t>(file.size());
    if (result.readBack.size() != partSize) {
        if (!result.writeFailure.empty())
            cprintf(run, "erase and programming failed: %s\n", result.writeFailure.c_str());
        cprintf(run, "not restored: the part could not be read back, so what it holds is not known; --verify "
                     "%s compares it again\n",
                request.file.c_str());
        return kRestoreRefused;
    }
    const Differences left = findDifferences(result.readBack, file, 0, partSize);
    std::string holds = "the part now holds the file's bytes in " + std::to_string(partSize - left.bytes) + " of " +
                        byteCount(partSize);
    if (kept && !findDifferences(result.readBack, file, kept->first, kept->end).none())
        holds += ", its HDCP kilobyte no longer the card's own (the backup holds it)";
    if (!result.writeFailure.empty()) {
        cprintf(run, "erase and programming failed: %s\n", result.writeFailure.c_str());
        cprintf(run, "not restored: %s; run --restore again\n", holds.c_str());
        return kRestoreRefused;
    }
    const char* lock = !result.locked ? "" : *result.locked ? ", the part locked" : ", the part unlocked";
    cprintf(run, "erased and programmed: %u of %s%s\n", static_cast<unsigned>(result.programmed),
            byteCount(partSize).c_str(), lock);
    if (!result.lockFailure.empty()) {
        cflush(run);
        ceprintf(run, "vorlex: %s: the part was not write-protected again: %s\n", cardText(part).c_str(),
                 result.lockFailure.c_str());
    }
    if (!left.none()) {
        cprintf(run, "verify failed: the part read back differs from %s\n", request.file.c_str());
        cflush(run);
        for (const std::string& line : differenceLines(left, offsetDigits(partSize)))
            ceprintf(run, "vorlex: %s\n", line.c_str());
        cprintf(run, "not restored: %s\n", holds.c_str());
        return kRestoreRefused;
    }
    cprintf(run, "verified: the whole part read back equals %s\n", request.file.c_str());
    if (result.locked == false) {
        cprintf(run, "not restored: the part holds the file's %s but takes plain writes (unlocked)\n",
                byteCount(partSize).c_str());
        return kRestoreRefused;
    }
    cprintf(run, "restored and verified: %u of %s\n", partSize, byteCount(partSize).c_str());
    return kRestoreDone;
}

int restore(Run& run, const RecoveryRequest& request) {
    std::optional<CardAddress> named;
    if (!readNamedCard(run, request.card, named)) return kRestoreFileUnusable;
    // The file is taken before the card is touched.
    std::vector<std::uint8_t> file;
    if (!readWholeFile(run, request.file, file, "nothing was written", "there is nothing to restore"))
        return kRestoreFileUnusable;
    const std::optional<CardAddress> card = chooseCard(run, named);
    if (!card) return kRestoreRefused;
    const std::optional<WholePart> part = readWholePart(run, *card);
    if (!part) return kRestoreRefused;
    const std::string partText =
        part->partName + " (" + byteCount(part->bytes.size()) + ") of " + cardText(*part);
    if (const std::optional<Refusal> refusal = refuseFile(run, request, file, *part, partText)) return refusal->status;
    cprintf(run, "checked: %s is a whole copy of the %s%s\n", request.file.c_str(), partText.c_str(),
            part->protectedKilobyte ? ", with the card's own HDCP kilobyte" : "");
    return restoreOnCard(run, request, file, *part);
}

}  // namespace

int restoreCard(Platform& platform, const RecoveryRequest& request) {
    Run run(platform, request.setup);
    // A stop request or a backup that could not be kept: both end the run before the erase.
    return runToTheEnd(run, [&] { return restore(run, request); }, [&] { cprintf(run, "%s\n", kUntouched); });
}

}  // namespace vorlex
