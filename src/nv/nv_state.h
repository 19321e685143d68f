// Working state of the NVIDIA path.
#pragma once

#include "nv/eeprom_state.h"

namespace vorlex {

struct NvState {
    EepromState eeprom;
};

}  // namespace vorlex
