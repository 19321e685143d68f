// One step of a serial flash routine: an instruction sent through the controller and the
// bounded waits that follow it. Internal to the serial flash driver.
#pragma once

#include "ati/sflash_ops.h"

namespace vorlex {

// The waits that end a step: the controller's, then, when partMessage is given, the part's
// busy bit. Each fails with its message once more than its limit has passed.
struct SfWaits {
    DWORD controllerLimit;
    const char* controllerMessage;
    DWORD partLimit = 0;
    const char* partMessage = nullptr;  // no part wait without one
    BYTE partBit = kSfStatusBusy;
    bool selectStatus = true;  // the part's status read with instruction 0x05 selected
    std::uint32_t partMaxUs = 0;  // the datasheet's longest, bounding the fast mode's part wait
};

inline constexpr int kSfOwnInstruction = -1;  // the controller's own, seprom_cntl2 untouched

// How an instruction is sent: a kick first where the routine clears the port that way, the
// operation, the instruction when one is selected, a settle delay (none in the fast mode:
// the part has shown itself ready), and the kick that starts it.
struct SfInstruction {
    DWORD operation;
    int instruction = kSfOwnInstruction;
    bool kickFirst = false;
    unsigned settleMs = 0;
};

// Waits for the operation just started: null, or the message of the wait that ran out.
const char* sfAwait(Run& run, SfPort& port, const SfWaits& waits);
// Sends the instruction and waits for it: null, or the message of the wait that ran out.
// seprom_cntl2 is left as the instruction set it; the caller restores it.
const char* sfSend(Run& run, SfPort& port, const SfInstruction& instruction, const SfWaits& waits);

}  // namespace vorlex
