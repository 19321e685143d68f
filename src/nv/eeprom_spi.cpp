// SPI mode 0 bit-banged through the serial control register: the clock rests low, a data
// bit is set while it is low and taken by the part on the rising edge, a bit from the part
// is read while the clock is low, before the pulse that moves the part on. Every write is
// followed by a read-back of the register so that it reaches the chip before the next step.
#include "app/run.h"
#include "nv/eeprom.h"
#include "platform/console.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr std::uint16_t kBusDelayPort = 0xEB;  // a write is a bus delay of about 1 us
constexpr int kBusDelayWait = 20;   // an initial delay given as exactly 20 us: 20 bus delays
constexpr int kBusDelayPoll = 2;    // a poll delay given as exactly 2 us: 2 bus delays
constexpr int kMicrosecondsPerWaitUnit = 15;
constexpr int kMaxStatusReads = 1000;

constexpr BYTE kCmdReadStatus = 0x05;
constexpr BYTE kStatusBusy = 0x01;        // status 0x05: bit 0 set while busy
constexpr BYTE kCmdStreamStatus = 0x9F;   // the byte-command part streams its status
constexpr BYTE kStreamStatusReady = 0x01; // bit 0 set when ready

const char* const kWaitExceeded = "Exceeded maximum wait time to program a single page";

void busDelay(Run& run) { run.platform.out8(kBusDelayPort, 0); }

void busDelays(Run& run, int count) {
    for (int i = 0; i < count; ++i) busDelay(run);
}

RegView registers(Run& run) { return run.nv.nv_base; }

// The read of offset 0x200 after each clock edge lets the edge settle.
void settle(Run& run) { static_cast<void>(static_cast<DWORD>(registers(run)[kNvSettleRegister / 4])); }

}  // namespace

DWORD ReadControl(Run& run) {
    EepromState& s = run.nv.eeprom;
    s.m_dwControl = registers(run)[kNvSerialControl / 4];
    return s.m_dwControl;
}

void WriteControl(Run& run, DWORD m_dwControl) { registers(run)[kNvSerialControl / 4] = m_dwControl; }

void AssertChipSelect(Run& run) {
    EepromState& s = run.nv.eeprom;
    s.dwValue = ReadControl(run);
    s.dwValue &= ~kSerialChipSelect;
    WriteControl(run, s.dwValue);
    ReadControl(run);
    busDelay(run);
}

void DeassertChipSelect(Run& run) {
    EepromState& s = run.nv.eeprom;
    busDelay(run);
    s.dwValue = ReadControl(run);
    s.dwValue |= kSerialChipSelect;
    WriteControl(run, s.dwValue);
    ReadControl(run);
    busDelay(run);
}

void ClockBit(Run& run) {
    EepromState& s = run.nv.eeprom;
    s.dwValue = ReadControl(run);
    s.dwValue |= kSerialClock;
    WriteControl(run, s.dwValue);
    ReadControl(run);
    settle(run);
    s.dwValue &= ~kSerialClock;  // from the working copy: the register is not read again
    WriteControl(run, s.dwValue);
    ReadControl(run);
    settle(run);
}

void SendSerialData(Run& run, BYTE byData) {
    EepromState& s = run.nv.eeprom;
    for (s.nBit = 0; s.nBit < 8; ++s.nBit) {
        s.dwSerialData = static_cast<DWORD>(byData >> (7 - s.nBit)) & 1;
        s.dwValue = ReadControl(run);
        s.dwValue = (s.dwValue & ~kSerialDataOut) | (s.dwSerialData << kSerialDataOutShift);
        WriteControl(run, s.dwValue);
        ReadControl(run);
        ClockBit(run);
    }
}

BYTE ReceiveSerialData(Run& run) {
    EepromState& s = run.nv.eeprom;
    BYTE byResult = 0;
    for (s.nBit = 0; s.nBit < 8; ++s.nBit) {
        s.dwValue = ReadControl(run);
        s.dwSerialData = (s.dwValue >> kSerialDataInShift) & 1;
        byResult = static_cast<BYTE>(byResult | (s.dwSerialData << (7 - s.nBit)));
        ClockBit(run);
    }
    return byResult;
}

void BypassEnable(Run& run) {
    EepromState& s = run.nv.eeprom;
    s.dwValue = ReadControl(run);
    // Bypass on from the idle line state: part released, clock low, data line as it was.
    s.dwValue = (s.dwValue | kSerialBypass | kSerialChipSelect) & ~kSerialClock;
    WriteControl(run, s.dwValue);
    ReadControl(run);
}

void BypassDisable(Run& run) {
    EepromState& s = run.nv.eeprom;
    s.dwValue = ReadControl(run);
    s.dwValue &= ~kSerialBypass;
    WriteControl(run, s.dwValue);
    ReadControl(run);
}

bool WaitForReady(Run& run, int nInitialDelay, int nPollDelay) {
    EepromState& s = run.nv.eeprom;
    if (nInitialDelay == kBusDelayWait)
        busDelays(run, kBusDelayWait);
    else
        wait15microsec(run, nInitialDelay / kMicrosecondsPerWaitUnit);
    bool bReady = false;
    for (int iCount = 0; !bReady && iCount < kMaxStatusReads; ++iCount) {
        if (iCount > 0) {
            if (nPollDelay == kBusDelayPoll)
                busDelays(run, kBusDelayPoll);
            else
                wait15microsec(run, nPollDelay / kMicrosecondsPerWaitUnit);
        }
        AssertChipSelect(run);
        SendSerialData(run, kCmdReadStatus);
        s.byStatusRegister = ReceiveSerialData(run);
        DeassertChipSelect(run);
        bReady = (s.byStatusRegister & kStatusBusy) == 0;
    }
    if (!bReady) cputs(run, kWaitExceeded);
    return bReady;
}

bool WaitForReady1(Run& run, int /*nInitialDelay*/, int /*nPollDelay*/) {
    EepromState& s = run.nv.eeprom;
    wait15microsec(run, 1);
    AssertChipSelect(run);
    SendSerialData(run, kCmdStreamStatus);
    bool bReady = false;
    // Chip select stays asserted: the part repeats its status byte while the clock runs.
    for (int iCount = 0; !bReady && iCount < kMaxStatusReads; ++iCount) {
        wait15microsec(run, 1);
        s.byStatusRegister = ReceiveSerialData(run);
        bReady = (s.byStatusRegister & kStreamStatusReady) != 0;
    }
    DeassertChipSelect(run);
    if (!bReady) cputs(run, kWaitExceeded);
    return bReady;
}

}  // namespace vorlex
