/*
 * Two checkpoints that return at once when no interrupt is pending, and otherwise print, flush and
 * throw through exitProgram, so that runProgram still calls the exit hooks.
 */
#include "app/interruption.h"

#include "app/run.h"
#include "platform/console.h"

namespace vorlex {

void stopIfInterruptedBeforeWriting(Run& run) {
    if (!run.platform.interruptPending()) return;
    cputs(run, "Interrupted: stopped before the flash ROM was erased or written; the card is as it was.\n");
    cflush(run);
    exitProgram(kStatusInterrupted);
}

void stopIfInterruptedAfterWriting(Run& run) {
    if (!run.platform.interruptPending()) return;
    cputs(run, "Interrupted: stopped after the flash ROM was written and verified.\n");
    cflush(run);
    exitProgram(kStatusInterrupted);
}

}  // namespace vorlex
