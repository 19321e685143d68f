// Working state of the NVIDIA path: the mapped card, the strap flag, the saved host clock
// register and the image file being programmed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nv/eeprom_state.h"
#include "platform/window_view.h"

namespace vorlex {

// Image data is read from a file in one piece of at most 64 KiB.
inline constexpr std::size_t kFileBufferSize = 0x10000;
inline constexpr int kFileHeaderSlots = 8;

// The first 36 bytes of an image file: "$KQ0" and the file offsets of up to eight images
// (0 for an empty slot), or the start of a plain image.
struct FILEHEADER1 {
    char ID[4];
    std::uint32_t MemTypeOffset[kFileHeaderSlots];
};

struct NvState {
    // The card: which instance of a device id the search asks for, and its register window
    // as 32-bit registers and as bytes (both at the first byte of the window).
    int nIndex = 0;
    // The PCI BIOS handle (bus << 8 | device << 3 | function) of the mapped card.
    std::uint16_t busDeviceNo = 0;
    RegView nv_base;
    ByteView nv_base_char;

    // 1 when the card's boot straps report a serial EEPROM.
    std::uint8_t chip_flag = 0;
    // The host clock register as it was before the run cleared its override bits, and
    // whether the register of the mapped card still holds the cleared value.
    std::uint32_t dw_save_host_clk = 0;
    bool hostClockCleared = false;

    // The image file of a program command: its header, the offset of the chosen image, the
    // image data and how many bytes of it were read (set once, by the first good read).
    FILEHEADER1 FileHeader1{};
    std::uint32_t lPtr = 0;
    std::vector<std::uint8_t> file_buffer = std::vector<std::uint8_t>(kFileBufferSize, 0);
    int bytes_read_from_file = 0;
    // The name of the file the command reads or saves to, for the line that says why it failed.
    std::string fileName;

    // The EEPROM driver's own state.
    EepromState eeprom;
};

}  // namespace vorlex
