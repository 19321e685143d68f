// Reports on the BIOS in the ROM: the NVIDIA BIOS version and CRC-32 after programming, the
// model name and version of -v, the checksum of -c.
#include <vector>

#include "app/run.h"
#include "nv/crc32.h"
#include "nv/pelquin.h"
#include "nv/rom_image.h"
#include "nv/rom_interpretation.h"
#include "oprom/image_view.h"
#include "oprom/nv_bios.h"
#include "platform/console.h"

namespace vorlex {

// The line is printed even when no control block was found; only the CRC line depends on one.
bool printControlBlockAndCrc(Host& host, const std::vector<BYTE>& buffer) {
    const oprom::ImageView image(buffer.data(), buffer.size());
    const oprom::NvControlBlock block = oprom::findControlBlock(image);
    cputs(host, block.line.c_str());
    if (block.kind == oprom::ControlBlockKind::None) return false;
    const DWORD crc32 = BufCrc32(buffer.data(), static_cast<DWORD>(buffer.size()));
    // Shows the complement of BufCrc32's result: 12345678h would print as EDCBA987h.
    cprintf(host, "EEPROM BIOS ~CRC32  is : %08Xh\n", ~crc32);
    return true;
}

// An image without a control block counts as failure here, though the PROM is still switched off
// before returning.
TX_NVBOOL display_rom_rev_and_crc(Run& run, TX_EEPROM_ID flash_type, int nvchip_type) {
    std::vector<BYTE> buffer;
    if (read_rom_image(run, flash_type, nvchip_type, buffer, false) != NVBOOL_True) return NVBOOL_False;
    if (!printControlBlockAndCrc(run, buffer)) {
        disable_prom(run, nvchip_type);
        return NVBOOL_False;
    }
    return disable_prom(run, nvchip_type);
}

// The texts are read from the live window while they are printed, so disable_prom has to come
// after the report. The result reflects only the PROM switching, not whether any text was found.
TX_NVBOOL GetTLInfo(Run& run, int nvchip_type) {
    if (enable_prom(run, nvchip_type) != NVBOOL_True) return NVBOOL_False;
    printModelVersionAndSignOn(run, prom_window(run));
    return disable_prom(run, nvchip_type);
}

// As in GetTLInfo, the sum reads the window directly and needs the PROM enabled throughout.
TX_NVBOOL GetTLChecksum(Run& run, int nvchip_type) {
    if (enable_prom(run, nvchip_type) != NVBOOL_True) return NVBOOL_False;
    printFillUnusedChecksum(run, prom_window(run));
    return disable_prom(run, nvchip_type);
}

}  // namespace vorlex
