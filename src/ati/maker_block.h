// The maker information block as the ATI path reads it from a copy of the ROM: "$KQ", its
// level, the model name, the BIOS version (the layout is the option-ROM format's).
#pragma once

#include "app/flashrom.h"
#include "oprom/maker_block.h"

namespace vorlex {

using oprom::kMakerBlockReach;
using oprom::kMakerSignature;
using oprom::MakerInfo;
inline constexpr DWORD kRomWindowBytes = 0x20000;

// Reads the block that starts at block (its '$'); block must reach kMakerBlockReach bytes.
MakerInfo readMakerBlock(const BYTE* block);

}  // namespace vorlex
