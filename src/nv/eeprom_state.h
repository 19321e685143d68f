// Working state of the NVIDIA EEPROM driver: the serial primitives' working copies, the
// last status byte, the retry state of a serial page and the progress-tick counter. One
// object per run, zero at start.
#pragma once

#include "app/flashrom.h"

namespace vorlex {

struct EepromState {
    DWORD dwValue = 0;          // working copy of the serial control register
    DWORD m_dwControl = 0;      // the value most recently read from it
    int nBit = 0;               // bit of the serial byte being shifted
    DWORD dwSerialData = 0;     // the bit being sent or just received
    BYTE byStatusRegister = 0;  // last status byte of WaitForReady / WaitForReady1
    BYTE bSuccess = 0;          // retry state of a serial page
    int nAttempts = 0;
    int user_update_frequency = 0;  // paces the progress ticks, kept from call to call
};

}  // namespace vorlex
