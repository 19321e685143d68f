/*
 * Passes a flash command's backup request and progress on to the Platform. backupBeforeErase
 * either returns with the backup kept or leaves by an exception, so the code after its call can
 * count on a backup.
 */
#include "app/flash_progress.h"

#include <string>

#include "app/run.h"
#include "platform/console.h"

namespace vorlex {

constexpr int kStatusNoBackup = 1;

void backupBeforeErase(Run& run, std::uint8_t bus, std::uint8_t slot, std::uint16_t vendorId,
                       std::uint16_t deviceId, PartReader& reader) {
    PartToBackUp part;
    part.bus = bus;
    part.slot = slot;
    part.vendorId = vendorId;
    part.deviceId = deviceId;
    part.reader = &reader;
    cflush(run);
    std::string whyNot;
    if (run.platform.keepBackup(part, whyNot)) return;
    ceprintf(run, "vorlex: no backup of the ROM could be written (%s), so the ROM was not erased: the card is as it was found.\n",
             whyNot.c_str());
    // This throws, so the destructors of the callers run before runProgram gets to the exit hooks.
    exitProgram(kStatusNoBackup);
}

void progressErasing(Run& run, std::uint32_t partBytes) {
    run.platform.flashProgress(FlashActivity::Erasing, 0, partBytes);
}

// For a 131072-byte part, progressErasing reports 0 of 131072 and this call 131072 of 131072,
// under the same activity.
void progressErased(Run& run, std::uint32_t partBytes) {
    run.platform.flashProgress(FlashActivity::Erasing, partBytes, partBytes);
}

void progressProgramming(Run& run, std::uint32_t done, std::uint32_t total) {
    run.platform.flashProgress(FlashActivity::Programming, done, total);
}

ProgressScope::~ProgressScope() { run_.platform.flashProgress(FlashActivity::Finished, 0, 0); }

}  // namespace vorlex
