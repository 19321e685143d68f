#include "ati/sflash_step.h"

#include "app/run.h"
#include "platform/timing.h"

namespace vorlex {

const char* sfAwait(Run& run, SfPort& port, const SfWaits& waits) {
    if (const char* message = sfCtlWait(run, port, waits.controllerLimit, waits.controllerMessage)) return message;
    if (waits.partMessage == nullptr) return nullptr;
    return sfPartWait(run, port, waits.partLimit, waits.partBit, waits.selectStatus, waits.partMessage,
                      waits.partMaxUs);
}

const char* sfSend(Run& run, SfPort& port, const SfInstruction& instruction, const SfWaits& waits) {
    // The fast mode sends no clearing kick: in read mode it is a program frame of 0x00 at
    // offset 0, which a part whose write latch is set would take, and in the other
    // operations it does nothing.
    if (instruction.kickFirst && !run.platform.fastMode()) sfKick(port);
    sfOp(port, instruction.operation);
    if (instruction.instruction != kSfOwnInstruction) sfInstr(port, static_cast<BYTE>(instruction.instruction));
    if (instruction.settleMs != 0 && !run.platform.fastMode()) delay(run, instruction.settleMs);
    sfKick(port);
    return sfAwait(run, port, waits);
}

}  // namespace vorlex
