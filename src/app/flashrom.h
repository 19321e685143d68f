// The ATI path's records and shared flags: the ASIC and ROM definitions read from
// "quendrix.cfg", and the option flags every command may read.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/basic_types.h"

namespace vorlex {

inline constexpr int kMaxAsics = 64;
inline constexpr int kMaxRoms = 256;
inline constexpr int kMaxInitRegs = 16;
inline constexpr int kMaxEndRegs = 16;
inline constexpr int kMaxEnableRegs = 8;
inline constexpr int kMaxDisableRegs = 8;
inline constexpr WORD kNoPresenceTest = 0xFFFF;  // flreg value: no flash-presence test

// One graphics chip definition ("asic" or "asic_sf").
struct ASICINFO {
    char ref[8];   // the keyword as written in the file
    WORD id;       // device id, already ANDed with idmask
    WORD idmask;
    char desc[16];
    WORD flreg;    // flash-presence register, kNoPresenceTest for none
    DWORD flmask;
    DWORD flval;
    WORD ninit;
    WORD nres;
    WORD nend;
    WORD nenable;
    WORD ndisable;
    WORD initreg[kMaxInitRegs];
    DWORD initand[kMaxInitRegs];
    DWORD initor[kMaxInitRegs];
    DWORD initval[kMaxInitRegs];  // saved when the adapter is opened
    DWORD initand2[kMaxInitRegs]; // 0: register not written on closing
    DWORD initor2[kMaxInitRegs];
    WORD endreg[kMaxEndRegs];
    DWORD endand[kMaxEndRegs];
    DWORD endor[kMaxEndRegs];
    WORD enreg[kMaxEnableRegs];
    DWORD enand[kMaxEnableRegs];
    DWORD enor[kMaxEnableRegs];
    WORD disreg[kMaxDisableRegs];
    DWORD disand[kMaxDisableRegs];
    DWORD disor[kMaxDisableRegs];
    WORD romenreg;
    DWORD romenand;
    DWORD romenor;
    WORD romdisreg;
    DWORD romdisand;
    DWORD romdisor;
};

// One parallel flash part definition ("rom").
struct ROMINFO {
    WORD id;        // device code in bits 15..8, maker code in bits 7..0
    char desc[16];
    DWORD size;
    DWORD segsize;  // page size of page-write parts, 0 for byte program after chip erase
};

// The configuration tables, owned by the entry point for the whole run.
struct ConfigState {
    std::vector<ASICINFO> asicinfo;  // room for kMaxAsics once allocated
    std::vector<ROMINFO> rominfo;    // room for kMaxRoms once allocated
    WORD nasic = 0;
    WORD nrom = 0;
    WORD delaycount = 1;  // settle count of page programming
    WORD errorcount = 1;  // page-programming time-out budget
    char linebuf[128] = {};
};

}  // namespace vorlex
