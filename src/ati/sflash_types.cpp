// Which routines serve which ROM type code.
#include "ati/sflash.h"

namespace vorlex {

// Any code not listed gets the ISSI routine, so ComSFProgram rules out codes without a serial part
// before it calls this.
SFWriteRoutine SFWriteRoutineFor(int romid) {
    switch (romid) {
    case kRomAtmel:
    case kRomAt25F512: return SFWriteATMEL;
    case kRomM25P05:
    case kRomM25P05Alt:
    case kRomM25P05Id: return SFWriteST;
    case kRomSst25VF512: return SFWriteSST;
    case kRomPm25LV512:
    case kRomPm25LV010: return SFWritePMC;
    default: return SFWriteISSI;  // 8, 13, 14
    }
}

// PMC parts share ST's disable routine although they have their own write routine, so the two
// switches group codes differently.
SFWriteDisableRoutine SFWriteDisableRoutineFor(int romid) {
    switch (romid) {
    case kRomAtmel:
    case kRomAt25F512: return SFWriteDisableATMEL;
    case kRomM25P05:
    case kRomM25P05Alt:
    case kRomM25P05Id:
    case kRomPm25LV512:
    case kRomPm25LV010: return SFWriteDisableST;
    case kRomSst25VF512: return SFWriteDisableSST;
    default: return SFWriteDisableISSI;
    }
}

// ISSI's routine alone sends no erase; ComSFProgram relies on this to save the HDCP kilobyte
// first.
bool SFWriteErases(int romid) { return SFWriteRoutineFor(romid) != SFWriteISSI; }

bool SFLockProbeIsAtmel(int romid) {
    return romid == kRomAtmel || romid == kRomM25P05 || romid == kRomAt25F512 ||
           romid == kRomM25P05Alt || romid == kRomM25P05Id;
}

}  // namespace vorlex
