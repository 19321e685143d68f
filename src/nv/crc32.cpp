/*
 * Computes a reflected CRC-32 over a buffer, one byte per step, using a 256-entry table built at
 * compile time.
 */
#include "nv/crc32.h"

namespace vorlex {
namespace {

constexpr DWORD kCrc32Polynomial = 0xEDB88320;  // reflected form
constexpr DWORD kCrc32Start = 0xFFFFFFFF;

constexpr std::array<DWORD, 256> buildCrc32Table() {
    std::array<DWORD, 256> table{};
    for (DWORD n = 0; n < table.size(); ++n) {
        DWORD reg = n;
        for (int shift = 0; shift < 8; ++shift) reg = (reg & 1) ? (reg >> 1) ^ kCrc32Polynomial : reg >> 1;
        table[n] = reg;
    }
    return table;
}

}  // namespace

constinit const std::array<DWORD, 256> Crc32Table = buildCrc32Table();

DWORD BufCrc32(const BYTE* buffer, DWORD numBytes) {
    DWORD reg = kCrc32Start;
    for (DWORD i = 0; i < numBytes; ++i) reg = (reg >> 8) ^ Crc32Table[(buffer[i] ^ reg) & 0xFF];
    // There is no final inversion, so this is the complement of the common CRC-32; an empty buffer
    // gives 0xFFFFFFFF.
    return reg;
}

}  // namespace vorlex
