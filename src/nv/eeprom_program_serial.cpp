// Erasing and programming the serial parts, bit-banged through the serial control register:
// the auto-increment part (class A), the byte-command part (class B) and the 128-byte page
// parts with erase 0x62 (C1) or 0xC7 (C2). Each erases the whole part first.
#include "app/flash_progress.h"
#include "app/run.h"
#include "nv/eeprom_program_internal.h"
#include "platform/console.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr BYTE kCmdWriteEnable = 0x06;
constexpr BYTE kCmdWriteDisable = 0x04;
constexpr BYTE kCmdEnableWriteStatus = 0x50;
constexpr BYTE kCmdWriteStatus = 0x01;
constexpr BYTE kStatusUnprotected = 0x00;  // block-protection bits clear
constexpr BYTE kCmdChipErase60 = 0x60;
constexpr BYTE kCmdChipErase62 = 0x62;
constexpr BYTE kCmdChipEraseC7 = 0xC7;
constexpr BYTE kCmdAutoIncrementProgram = 0xAF;
constexpr BYTE kCmdEraseConfirm = 0xD0;     // byte-command part: 0x60, address, 0xD0, 0x00
constexpr BYTE kCmdByteProgram = 0x10;      // byte-command part: 0x10, address, data, 0x00
constexpr BYTE kCmdTrailer = 0x00;
constexpr BYTE kCmdPageProgram = 0x02;

// Delays of the ready-polls, in microseconds.
constexpr int kStatusWriteInitial = 5000, kStatusWritePoll = 2000;
constexpr int kEraseInitial = 50000, kErasePoll = 30000;
constexpr int kByteInitial = 20, kBytePoll = 2;
constexpr int kByteCommandEraseSettle = 6666;  // wait15microsec units, about 100 ms

constexpr int kPageAttempts = 3;

// The serial address: the high byte carries the PROM window's offset added to bits 23..16.
void sendAddress(Run& run, DWORD x) {
    SendSerialData(run, static_cast<BYTE>(((x + kNvPromWindow) >> 16) & 0xFF));
    SendSerialData(run, static_cast<BYTE>((x >> 8) & 0xFF));
    SendSerialData(run, static_cast<BYTE>(x & 0xFF));
}

void singleByteCommand(Run& run, BYTE command) {
    AssertChipSelect(run);
    SendSerialData(run, command);
    DeassertChipSelect(run);
}

// A time-out ends the programming: the part is still busy with the last command, so what
// follows would be lost. The line the wait printed is ended here.
void endTimedOutLine(Run& run) { cputs(run, "\n"); }

}  // namespace

DWORD programAutoIncrement(Run& run, const BYTE* inbuf, DWORD start_offset, int byte_count) {
    BypassEnable(run);
    singleByteCommand(run, kCmdWriteEnable);
    singleByteCommand(run, kCmdEnableWriteStatus);
    AssertChipSelect(run);
    SendSerialData(run, kCmdWriteStatus);
    SendSerialData(run, kStatusUnprotected);
    DeassertChipSelect(run);
    const bool unprotected = WaitForReady(run, kStatusWriteInitial, kStatusWritePoll);
    BypassDisable(run);
    if (!unprotected) {
        endTimedOutLine(run);
        return 0;
    }

    BypassEnable(run);
    singleByteCommand(run, kCmdWriteEnable);
    singleByteCommand(run, kCmdChipErase60);
    const bool erased = WaitForReady(run, kEraseInitial, kErasePoll);
    BypassDisable(run);
    if (!erased) {
        endTimedOutLine(run);
        return 0;
    }

    DWORD buff_count = 0;
    BypassEnable(run);
    if (byte_count > 0) {
        singleByteCommand(run, kCmdWriteEnable);
        AssertChipSelect(run);
        SendSerialData(run, kCmdAutoIncrementProgram);
        sendAddress(run, start_offset);
        SendSerialData(run, inbuf[0]);
        DeassertChipSelect(run);
        bool ready = WaitForReady(run, kByteInitial, kBytePoll);
        if (ready) buff_count = 1;
        // Later bytes go to the next address of the sequence: command and data only.
        for (int i = 1; ready && i < byte_count; ++i) {
            AssertChipSelect(run);
            SendSerialData(run, kCmdAutoIncrementProgram);
            SendSerialData(run, inbuf[i]);
            DeassertChipSelect(run);
            ready = WaitForReady(run, kByteInitial, kBytePoll);
            if (!ready) break;
            tickEvery2048(run);
            ++buff_count;
            progressProgramming(run, buff_count, static_cast<std::uint32_t>(byte_count));
        }
        if (!ready) endTimedOutLine(run);
    }
    singleByteCommand(run, kCmdWriteDisable);
    BypassDisable(run);
    return buff_count;
}

DWORD programByteCommand(Run& run, const BYTE* inbuf, DWORD start_offset, int byte_count) {
    BypassEnable(run);
    singleByteCommand(run, kCmdWriteEnable);
    AssertChipSelect(run);
    SendSerialData(run, kCmdChipErase60);
    SendSerialData(run, 0x00);  // address 0
    SendSerialData(run, 0x00);
    SendSerialData(run, 0x00);
    SendSerialData(run, kCmdEraseConfirm);
    SendSerialData(run, kCmdTrailer);
    DeassertChipSelect(run);
    const bool erased = WaitForReady1(run, 0, 0);
    if (erased) wait15microsec(run, kByteCommandEraseSettle);
    BypassDisable(run);
    if (!erased) {
        endTimedOutLine(run);
        return 0;
    }

    DWORD buff_count = 0;
    BypassEnable(run);
    for (int i = 0; i < byte_count; ++i) {
        AssertChipSelect(run);
        SendSerialData(run, kCmdByteProgram);
        sendAddress(run, start_offset + static_cast<DWORD>(i));
        SendSerialData(run, inbuf[i]);
        SendSerialData(run, kCmdTrailer);
        DeassertChipSelect(run);
        if (!WaitForReady1(run, 0, 0)) {
            endTimedOutLine(run);
            break;
        }
        tickEvery2048(run);
        ++buff_count;
        progressProgramming(run, buff_count, static_cast<std::uint32_t>(byte_count));
    }
    BypassDisable(run);
    return buff_count;
}

DWORD programSerialPages(Run& run, bool erase62, const BYTE* inbuf, DWORD start_offset,
                         int byte_count) {
    EepromState& s = run.nv.eeprom;
    BypassEnable(run);
    singleByteCommand(run, kCmdWriteEnable);
    singleByteCommand(run, erase62 ? kCmdChipErase62 : kCmdChipEraseC7);
    const bool erased = WaitForReady(run, kEraseInitial, kErasePoll);
    BypassDisable(run);
    if (!erased) {
        endTimedOutLine(run);
        return 0;
    }

    const ByteView prom = prom_window(run);
    DWORD buff_count = 0;
    for (int page = 0; page < byte_count; page += kPageSize) {
        // The last page of a count that is not a whole number of pages is programmed with
        // the bytes that remain, never with bytes past the buffer.
        const int length = byte_count - page < kPageSize ? byte_count - page : kPageSize;
        const DWORD adr1 = start_offset + static_cast<DWORD>(page);
        const BYTE* data = inbuf + page;
        s.bSuccess = 0;
        s.nAttempts = 0;
        bool ready = true;
        while (s.nAttempts < kPageAttempts && s.bSuccess == 0) {
            BypassEnable(run);
            singleByteCommand(run, kCmdWriteEnable);
            AssertChipSelect(run);
            SendSerialData(run, kCmdPageProgram);
            sendAddress(run, adr1);
            for (int j = 0; j < length; ++j) SendSerialData(run, data[j]);
            tickPerPage(run);  // before chip select is released
            DeassertChipSelect(run);
            ready = WaitForReady(run, kStatusWriteInitial, kStatusWritePoll);
            BypassDisable(run);
            if (!ready) break;
            s.bSuccess = 1;
            for (int j = 0; j < length; ++j) {
                const BYTE byTest = prom[adr1 + static_cast<DWORD>(j)];
                if (byTest != data[j]) {
                    s.bSuccess = 0;
                    if (s.nAttempts == kPageAttempts - 1)
                        cputs(run, "Mismatch in byte page-mode programming");
                }
            }
            s.nAttempts += 1;
        }
        if (!ready) {
            endTimedOutLine(run);
            break;
        }
        buff_count += static_cast<DWORD>(length);
        progressProgramming(run, buff_count, static_cast<std::uint32_t>(byte_count));
    }
    return buff_count;
}

}  // namespace vorlex
