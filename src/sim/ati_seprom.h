// The serial-EEPROM controller of a simulated ATI chip: the SPI master between the chip's
// register and ROM windows and a serial flash part.
//
// Register interface (byte offsets in the register aperture, 32-bit accesses):
//   seprom_cntl1 (0x1C0): the operation word. Bits 24..31 are the serial clock prescale,
//     bits 0..23 the operation. Reads give the last word written, with bits 8 and 12 set
//     while a transfer runs.
//   seprom_cntl2 (0x1C4): bits 16..23 select the instruction byte of the next operation;
//     0 selects the controller's own instruction. Plain storage otherwise.
//
// Operations:
//   0x000000  read mode: a window read of byte a sends READ 0x03 with address a and returns
//             the byte clocked back; a window write sends PAGE PROGRAM 0x02, a and the byte.
//   0x000001  at the kick (a write to window byte 0), sends the selected instruction, or
//             WRITE ENABLE 0x06.
//   0x000002  as 0x01, with WRITE DISABLE 0x04 as the controller's own.
//   0x000008  at the kick, sends the selected instruction, or WRITE STATUS 0x01, followed by
//             the byte written to window byte 0.
//   0x000010  the first read of window byte 0 after the operation word opens a frame with
//             the selected instruction; window byte k then reads the k-th byte clocked back
//             after it. With no instruction selected the controller sends READ STATUS 0x05
//             and gives every byte in its own format (bit 7 busy, bit 4 write latch).
//             Window writes do nothing.
//   (L-1)<<16 | 0x200  page program of L bytes: the first window byte written opens a frame
//             with PAGE PROGRAM 0x02 and that byte's offset as the address; it and the next
//             L-1 bytes written are sent, and the frame closes after the L-th. Further
//             writes do nothing until the next operation word.
// Any other operation does nothing; its window reads give 0xFF.
//
// Timing: the serial clock is the 100 MHz reference divided by 2 x (prescale + 1), so the
// prescale 9 the program uses gives 5 MHz, 1.6 us a byte. A frame's bytes take that time on
// the virtual clock; an operation word, kick or window access that arrives while a transfer
// runs waits for it, and a window read waits until its byte has been clocked back.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlex::sim {

class Machine;
class SerialFlash;

inline constexpr std::uint32_t kSepromCntl1 = 0x1C0;
inline constexpr std::uint32_t kSepromCntl2 = 0x1C4;
inline constexpr std::uint32_t kSepromBusyFlags = 0x1100;  // bits 8 and 12 of seprom_cntl1

class AtiSepromController {
public:
    AtiSepromController(SerialFlash& part, Machine& machine);

    // Register accesses at kSepromCntl1 and kSepromCntl2 (offsets in the register aperture).
    std::uint32_t readRegister(std::uint32_t offset);
    void writeRegister(std::uint32_t offset, std::uint32_t value);
    // Byte accesses to the ROM window at an offset.
    std::uint8_t readWindow(std::uint32_t offset);
    void writeWindow(std::uint32_t offset, std::uint8_t value);

    // The value a register holds when the card starts (the machine file's initial
    // registers); sets it without starting anything.
    void presetRegister(std::uint32_t offset, std::uint32_t value);

private:
    enum class Frame { None, Answer, Page };

    std::uint32_t operation() const { return cntl1_ & 0x00FFFFFF; }
    std::uint8_t selectedInstruction() const { return static_cast<std::uint8_t>(cntl2_ >> 16); }
    std::uint64_t byteTimeNs() const;
    bool transferRunning() const;
    // Lets the virtual clock run to the end of the transfer in progress.
    void waitForTransfer();
    // Accounts the serial time of count bytes from now (or from the end of the transfer
    // before them).
    void occupyBus(unsigned count);

    void select();
    void deselect();
    std::uint8_t shift(std::uint8_t out);
    void sendFrame(const std::vector<std::uint8_t>& bytes);
    void closeFrame();

    std::uint8_t readModeByte(std::uint32_t offset);
    void programModeByte(std::uint32_t offset, std::uint8_t value);
    void kick(std::uint8_t value);
    std::uint8_t answerByte(std::uint32_t index);
    void pageByte(std::uint32_t offset, std::uint8_t value);

    SerialFlash& part_;
    Machine& machine_;
    std::uint32_t cntl1_ = 0;
    std::uint32_t cntl2_ = 0;
    std::uint64_t busyUntilNs_ = 0;

    Frame frame_ = Frame::None;
    bool selected_ = false;
    // Answer frames (operation 0x10).
    bool answerArmed_ = false;       // the operation word came, the frame not yet opened
    bool ownStatusFormat_ = false;
    std::vector<std::uint8_t> answers_;
    // Page frames.
    bool pageArmed_ = false;
    std::uint32_t pageLength_ = 0;
    std::uint32_t pageSent_ = 0;
};

}  // namespace vorlex::sim
