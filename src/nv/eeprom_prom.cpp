// The PROM pins: the PROM enable register of the register window switches the chip's ROM
// interface onto the EEPROM, and the PROM window shows the part while it is on.
#include "app/run.h"
#include "nv/eeprom.h"
#include "platform/console.h"

namespace vorlex {

ByteView prom_window(Run& run) { return run.nv.nv_base_char + kNvPromWindow; }

TX_NVBOOL enable_prom(Run& run, int /*nvchip_type: every chip has the same register*/) {
    const RegView reg = run.nv.nv_base;
    reg[kNvPromEnable / 4] = kPromPinsEnabled;
    if (static_cast<DWORD>(reg[kNvPromEnable / 4]) != kPromPinsEnabled) {
        cputs(run, "Error: Could not enable the PROM pins!\n");
        return NVBOOL_False;
    }
    return NVBOOL_True;
}

TX_NVBOOL disable_prom(Run& run, int /*nvchip_type*/) {
    const RegView reg = run.nv.nv_base;
    reg[kNvPromEnable / 4] = kPromPinsDisabled;
    static_cast<void>(static_cast<DWORD>(reg[kNvPromEnable / 4]));  // read back: flushes the write
    return NVBOOL_True;
}

}  // namespace vorlex
