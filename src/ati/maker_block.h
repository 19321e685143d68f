// The maker information block: "$KQ", its level, the model name, the BIOS version and the
// card number.
#pragma once

#include "app/flashrom.h"

namespace vorlex {

inline constexpr const char* kMakerSignature = "$KQ";
inline constexpr DWORD kRomWindowBytes = 0x20000;

struct MakerInfo {
    char modelName[17];  // printed up to its first zero byte
    char versionLetter;
    int versionNumber;
    bool hasThirdVersionChar;
    char versionThird;
    BYTE cardNumber;
};

// Reads the block that starts at block (its '$'); block must reach 190 bytes.
MakerInfo readMakerBlock(const BYTE* block);
inline constexpr DWORD kMakerBlockReach = 190;

}  // namespace vorlex
