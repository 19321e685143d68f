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
    if (instruction.kickFirst) sfKick(port);
    sfOp(port, instruction.operation);
    if (instruction.instruction != kSfOwnInstruction) sfInstr(port, static_cast<BYTE>(instruction.instruction));
    if (instruction.settleMs != 0 && !run.platform.fastMode()) delay(run, instruction.settleMs);
    sfKick(port);
    return sfAwait(run, port, waits);
}

}  // namespace vorlex
