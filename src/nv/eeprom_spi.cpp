// SPI mode 0 bit-banged through the serial control register: the clock rests low, a data
// bit is set while it is low and taken by the part on the rising edge, a bit from the part
// is read while the clock is low, before the pulse that moves the part on. Every write is
// followed by a read-back of the register so that it reaches the chip before the next step.
//
// In the fast mode the line is clocked with what the pins need and no more: the register's
// working copy is written without reading it first or back (the card takes posted writes
// in order, and a read of the data line comes after the writes before it), two writes a bit
// sent (data with the clock low, then the clock high; the next write brings it low again),
// two writes and the read of the data line a bit received, one write for each change of
// chip select. The ready-polls select the part once, send the status command once and clock
// the status out again and again while the part stays selected (the parts repeat their
// status byte for as long as the clock runs, after 0x05 as after 0x9F), reading only the
// ready bit of each byte, for at most the default's own time-out.
#include "app/run.h"
#include "nv/eeprom.h"
#include "platform/console.h"
#include "platform/part_wait.h"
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
constexpr int kStatusBitsBeforeLowest = 7;
constexpr DWORD kStatusReadyBit = 0;        // the level of bit 0 that shows ready, 0x05
constexpr DWORD kStreamStatusReadyBit = 1;  // and 0x9F

const char* const kWaitExceeded = "Exceeded maximum wait time to program a single page";

void busDelay(Run& run) { run.platform.out8(kBusDelayPort, 0); }

void busDelays(Run& run, int count) {
    for (int i = 0; i < count; ++i) busDelay(run);
}

RegView registers(Run& run) { return run.nv.nv_base; }

// The read of offset 0x200 after each clock edge lets the edge settle.
void settle(Run& run) { static_cast<void>(static_cast<DWORD>(registers(run)[kNvSettleRegister / 4])); }

bool fast(Run& run) { return run.platform.fastMode(); }

// The fast mode's write of the working copy with the given bits changed.
void writeLines(Run& run, DWORD set, DWORD clear) {
    EepromState& s = run.nv.eeprom;
    s.dwValue = (s.dwValue | set) & ~clear;
    WriteControl(run, s.dwValue);
}

// Fast mode: one status byte clocked out of the part, of which only the lowest bit, the one
// both ready-polls examine, is read (it comes last, most significant bit first). Every clock
// pulse goes out, so that the status read ends on a byte boundary like every other frame;
// the levels of the seven bits before are not read. The clock is high on entry and return,
// as after a byte sent fast.
DWORD statusLowBit(Run& run) {
    EepromState& s = run.nv.eeprom;
    for (int bit = kStatusBitsBeforeLowest; bit > 0; --bit) {
        writeLines(run, 0, kSerialClock);
        writeLines(run, kSerialClock, 0);
    }
    writeLines(run, 0, kSerialClock);
    s.dwSerialData = (ReadControl(run) >> kSerialDataInShift) & 1;
    writeLines(run, kSerialClock, 0);
    // Of the status byte only bit 0 is known.
    s.byStatusRegister = static_cast<BYTE>(s.dwSerialData);
    return s.dwSerialData;
}

// Fast mode: selects the part, sends the status command and reads the status bit until it
// shows ready (bit 0 at readyLevel) or the bound has passed; releases the part.
bool pollStatusBit(Run& run, BYTE command, DWORD readyLevel, std::uint32_t boundUs) {
    PartWait wait(run, boundUs);
    AssertChipSelect(run);
    SendSerialData(run, command);
    bool ready = statusLowBit(run) == readyLevel;
    while (!ready && !wait.expired()) ready = statusLowBit(run) == readyLevel;
    DeassertChipSelect(run);
    if (!ready) cputs(run, kWaitExceeded);
    return ready;
}

// A status read as the default clocks it: the command byte in and the status byte out at
// 56 and 48 register accesses, and the chip select changes, at about 1 us an access.
constexpr std::uint32_t kDefaultStatusReadUs = 120;
constexpr std::uint32_t kDefaultStatusByteUs = 50;  // one streamed status byte

// The longest the default algorithm waits: the initial delay, 999 poll delays and 1000
// status reads.
std::uint32_t defaultWaitUs(int nInitialDelay, int nPollDelay) {
    return static_cast<std::uint32_t>(nInitialDelay) +
           static_cast<std::uint32_t>(kMaxStatusReads - 1) * static_cast<std::uint32_t>(nPollDelay) +
           kMaxStatusReads * kDefaultStatusReadUs;
}

}  // namespace

DWORD ReadControl(Run& run) {
    EepromState& s = run.nv.eeprom;
    s.m_dwControl = registers(run)[kNvSerialControl / 4];
    return s.m_dwControl;
}

void WriteControl(Run& run, DWORD m_dwControl) { registers(run)[kNvSerialControl / 4] = m_dwControl; }

void AssertChipSelect(Run& run) {
    EepromState& s = run.nv.eeprom;
    if (fast(run)) return writeLines(run, 0, kSerialChipSelect);
    s.dwValue = ReadControl(run);
    s.dwValue &= ~kSerialChipSelect;
    WriteControl(run, s.dwValue);
    ReadControl(run);
    busDelay(run);
}

void DeassertChipSelect(Run& run) {
    EepromState& s = run.nv.eeprom;
    // The clock goes low with the release: a byte sent fast leaves it high.
    if (fast(run)) return writeLines(run, kSerialChipSelect, kSerialClock);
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
    if (fast(run)) {
        for (s.nBit = 0; s.nBit < 8; ++s.nBit) {
            s.dwSerialData = static_cast<DWORD>(byData >> (7 - s.nBit)) & 1;
            writeLines(run, s.dwSerialData << kSerialDataOutShift,
                       kSerialClock | (~s.dwSerialData & 1) << kSerialDataOutShift);
            writeLines(run, kSerialClock, 0);
        }
        return;
    }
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
    if (fast(run)) {
        // A byte sent before leaves the clock high: it goes low first, and the part then
        // puts out the bit that is read.
        for (s.nBit = 0; s.nBit < 8; ++s.nBit) {
            writeLines(run, 0, kSerialClock);
            s.dwSerialData = (ReadControl(run) >> kSerialDataInShift) & 1;
            byResult = static_cast<BYTE>(byResult | (s.dwSerialData << (7 - s.nBit)));
            writeLines(run, kSerialClock, 0);
        }
        return byResult;
    }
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
    if (fast(run))
        return pollStatusBit(run, kCmdReadStatus, kStatusReadyBit, defaultWaitUs(nInitialDelay, nPollDelay));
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
    // The default reads at most 1000 status bytes, each after a wait of one unit (two changes
    // of the toggle).
    if (fast(run))
        return pollStatusBit(run, kCmdStreamStatus, kStreamStatusReadyBit,
                             kMaxStatusReads * (2 * kMicrosecondsPerWaitUnit + kDefaultStatusByteUs));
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
