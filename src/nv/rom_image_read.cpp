// Reading the ROM image: its length, a copy in memory, saving it to a file and comparing it
// with one.
#include <cerrno>
#include <new>

#include "app/file_problem.h"
#include "app/run.h"
#include "nv/pelquin.h"
#include "nv/rom_image.h"
#include "nv/rom_interpretation.h"
#include "platform/console.h"

namespace vorlex {

// Returns byte_count on success and 1 on every failure, so a caller has to compare the result with
// the count it asked for, as read_rom_image does. The PROM is switched on and off again in here,
// even when the caller has already enabled it.
DWORD read_rom_to_buffer(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, BYTE* inbuf,
                         DWORD start_offset, int byte_count) {
    if (flash_type == EEPROM_ID_unknown) return 1;
    if (enable_prom(run, nvchip_type) != NVBOOL_True) return 1;
    copyRomBytes(prom_window(run), inbuf, start_offset, byte_count);
    if (disable_prom(run, nvchip_type) != NVBOOL_True) return 1;
    return static_cast<DWORD>(byte_count);
}

// Reads the header through the PROM window, so the caller must have called enable_prom first.
TX_NVBOOL get_rom_size(Run& run, [[maybe_unused]] TX_EEPROM_ID flash_type, [[maybe_unused]] int nvchip_type,
                       DWORD* rom_sizep) {
    return romSizeFromHeader(run, prom_window(run), rom_sizep);
}

// Sizes the buffer from the ROM's own header, then fills it. On success the last PROM call made
// was the disable_prom inside read_rom_to_buffer; callers still call disable_prom once more when
// they finish. detailShortCopy only adds the two byte counts to the error text.
TX_NVBOOL read_rom_image(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, std::vector<BYTE>& buffer,
                         bool detailShortCopy) {
    if (enable_prom(run, nvchip_type) != NVBOOL_True) return NVBOOL_False;
    DWORD rom_size = 0;
    if (get_rom_size(run, flash_type, nvchip_type, &rom_size) != NVBOOL_True) {
        cputs(run, "Error: Getting ROM size.\n");
        disable_prom(run, nvchip_type);
        return NVBOOL_False;
    }
    PELQUIN_PRINTF(run, "ROM size = %u bytes\n", rom_size);
    try {
        buffer.assign(rom_size, 0);
    } catch (const std::bad_alloc&) {
        cputs(run, "Error: Cannot allocate memory for ROM image.\n");
        disable_prom(run, nvchip_type);
        return NVBOOL_False;
    }
    const DWORD bytes_copied = read_rom_to_buffer(run, flash_type, nvchip_type, buffer.data(), 0, static_cast<int>(rom_size));
    if (bytes_copied != rom_size) {
        cputs(run, "Error: did not copy entire ROM.\n");
        if (detailShortCopy) cprintf(run, "       bytes copied=%u, bytes from ROM[2] = %u.\n", bytes_copied, rom_size);
        // The caller gets an empty buffer rather than a partly filled one.
        buffer.clear();
        disable_prom(run, nvchip_type);
        return NVBOOL_False;
    }
    return NVBOOL_True;
}

TX_NVBOOL read_rom_to_file(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, std::FILE* fp) {
    std::vector<BYTE> buffer;
    // The whole image is in memory before the first byte is written, so a failed ROM read leaves
    // the file untouched.
    if (read_rom_image(run, flash_type, nvchip_type, buffer, false) != NVBOOL_True) return NVBOOL_False;
    const std::size_t items_written = std::fwrite(buffer.data(), 1, buffer.size(), fp);
    if (items_written < buffer.size()) {
        // Saved at once, because the console output that follows may change errno.
        const int error = errno;
        cputs(run, "Error: file write error.");
        explainWriteFailure(run, run.nv.fileName.c_str(), error);
        disable_prom(run, nvchip_type);
        return NVBOOL_False;
    }
    return disable_prom(run, nvchip_type);
}

TX_NVBOOL compare_rom_to_file(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, std::FILE* fp,
                              long* miscompare_offset, DWORD* image_length) {
    std::vector<BYTE> buffer;
    if (read_rom_image(run, flash_type, nvchip_type, buffer, true) != NVBOOL_True) return NVBOOL_False;
    const auto rom_size = static_cast<long>(buffer.size());
    if (image_length != nullptr) *image_length = static_cast<DWORD>(buffer.size());
    std::fseek(fp, static_cast<long>(run.nv.lPtr), SEEK_SET);
    *miscompare_offset = -1;
    long bytes_compared = 0;
    for (int data; (data = std::fgetc(fp)) != EOF;) {
        if (bytes_compared == rom_size) {
            cprintf(run, "Error: File size > EEPROM size %u\n", static_cast<unsigned>(rom_size));
            *miscompare_offset = bytes_compared;
            break;
        }
        if (data != buffer[static_cast<std::size_t>(bytes_compared)]) {
            cputs(run, "Error: EEPROM miscompared with file\n");
            *miscompare_offset = bytes_compared;
            break;
        }
        ++bytes_compared;
    }
    if (bytes_compared == rom_size) {
        *miscompare_offset = -1;
    } else {
        cprintf(run, "Error: File size < EEPROM size %u\n", static_cast<unsigned>(rom_size));
        *miscompare_offset = bytes_compared;
    }
    return disable_prom(run, nvchip_type);
}

}  // namespace vorlex
