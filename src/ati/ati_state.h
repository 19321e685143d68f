// Working state of the ATI path: adapter table, open adapter, drivers.
#pragma once

#include <cstdint>
#include <string>

#include "app/flashrom.h"
#include "ati/sflash_state.h"
#include "platform/window_view.h"

namespace vorlex {

inline constexpr int kMaxAdapters = 32;

// The container of up to eight BIOS images: "$KQ0" and one file offset a slot.
inline constexpr int kContainerSlots = 8;
struct FILEHEADER {
    char ID[4];
    DWORD MemTypeOffset[kContainerSlots];
};

struct AtiState {
    SerialFlashState sflash;  // the serial flash driver
    // Adapter table, rebuilt by FindAdapter.
    WORD na = 0;
    BYTE bus[kMaxAdapters] = {};
    BYTE dev[kMaxAdapters] = {};
    WORD asictype[kMaxAdapters] = {};  // nasic: no definition of the adapter's ROM kind
    bool serialRom[kMaxAdapters] = {};  // the ROM kind the definition was chosen for
    int rtype = 1;                      // ROM kind of the adapter probed last: 1 parallel

    // Chip identification of the adapter probed last.
    WORD chip_type = 0;
    WORD chip_version = 0;
    WORD chip_minor = 0;
    WORD chip_privateid = 0;
    WORD chip_foundary = 0;
    WORD device_id = 0;  // set by find_active_device

    // The open adapter (SetupAccess).
    DWORD cflag = 0;
    BYTE cbn = 0;
    BYTE cdn = 0;
    DWORD raddr = 0;
    DWORD maddr = 0;
    DWORD aaddr = 0;
    WORD command = 0;
    RegView creg;
    ByteView crom;
    ASICINFO* cinfo = nullptr;
    DWORD tmd = 0;
    bool writeEnabled = false;  // RomWriteEnable applied and not yet undone

    // Parallel driver translation tables.
    BYTE WrData[256] = {};
    BYTE RdData[256] = {};
    WORD LoAddr[256] = {};
    WORD HiAddr[256] = {};
    DWORD ReMap = 0;

    // Image identity checks.
    FILEHEADER FileHeader = {};
    DWORD lPtr = 0;
    int iSize = 0;
    BYTE cCardNo = 0;
    int iNewest = 0;
    int match = 0;
    unsigned PCIpointer = 0;
    unsigned ATiROMpointer = 0;
    int cardAdapter = 0;  // the adapter the card-number check reads
    std::string imageFileName;
    // The display controllers no chip entry covers were named on standard error (once a run).
    bool uncoveredCardsTold = false;  // the image file being read, for the line that says why it failed
};

}  // namespace vorlex
