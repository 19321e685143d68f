// BIOS image identity checks: the image file (plain image or "$KQ0" container) and the
// choice of its image, the card number, and the BIOS part number.
#pragma once

#include <cstdio>

#include "app/flashrom.h"
#include "oprom/ati_bios.h"
#include "oprom/maker_block.h"

namespace vorlex {

struct Run;

inline constexpr DWORD kImageReadLimit = 0x10000;  // what the checks read of an image
using oprom::kNoCardNumber;
inline constexpr int kPartNumberLength = static_cast<int>(oprom::kPartNumberLength);

// Chooses the image of the file fp (just opened for reading) for the card and reports its
// file offset, size and card-number result. A file that is neither kind ends the program
// with status 1 (fp is closed and set to null first), as does a card that cannot be read.
void GetFileInfo(Run& run, DWORD* lPtr, int* iSize, BYTE* cCardNo, FILE*& fp);
// The card-number check of an image (read bytes of it in buf) against the card being
// programmed: 0 fits, 1 does not. The adapter the check reads is cardAdapter in the state
// (0 unless the program command names another); an adapter already open stays open with
// its windows.
int CheckCardNo(Run& run, const BYTE* buf, DWORD read, BYTE* CardNo);
// The card number of an image without a maker information block.
BYTE GetCardNoForNoTable(const BYTE* buf, DWORD read);
// Copies the image's "113-" part number into BiosPartNum (14 characters of room); 0 when
// found, 1 when not. Nothing past the len bytes of rombuf is read.
int PartNumSearch(Run& run, const BYTE* rombuf, DWORD len, char* BiosPartNum);

}  // namespace vorlex
