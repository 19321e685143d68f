// The ROM image operations of the NVIDIA path: reading, saving and comparing the ROM, the
// image file checks and writing, and the BIOS version, CRC, model and checksum reports. The
// ROM is read through the PROM window while the PROM pins are enabled.
#pragma once

#include <cstdio>
#include <optional>
#include <vector>

#include "app/flashrom.h"
#include "nv/eeprom.h"

namespace vorlex {

struct Run;

// Copies PROM[start_offset .. start_offset + byte_count - 1] into inbuf, with the PROM pins
// enabled around the copy. byte_count on success; 1 for an unknown part or when the pins
// cannot be switched.
DWORD read_rom_to_buffer(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, BYTE* inbuf,
                         DWORD start_offset, int byte_count);
// The length of the ROM image from its header: the length byte, extended by a display
// configuration block that starts past it. The PROM pins must be enabled.
TX_NVBOOL get_rom_size(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, DWORD* rom_sizep);
// Writes the ROM image to the file at its current position.
TX_NVBOOL read_rom_to_file(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, std::FILE* fp);
// Compares the ROM image with the file from offset run.nv.lPtr. NVBOOL_False when the
// comparison could not be made; otherwise *miscompare_offset is -1 when they agree, else the
// offset where they part, and *image_length (when given) the length of the ROM image, the
// most the comparison covers.
TX_NVBOOL compare_rom_to_file(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, std::FILE* fp,
                              long* miscompare_offset, DWORD* image_length = nullptr);

// Reads the whole ROM image into buffer and prints its size: the common start of the save,
// the compare and the version report. On failure it has printed why and disabled the pins.
// detailShortCopy adds the counts to the "did not copy" line.
TX_NVBOOL read_rom_image(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, std::vector<BYTE>& buffer,
                         bool detailShortCopy);

// Prints the ROM size, the NVIDIA BIOS version of the control block and the CRC-32 of the
// image.
TX_NVBOOL display_rom_rev_and_crc(Run& run, TX_EEPROM_ID flash_type, int nvchip_type);
// -v: model name and BIOS version from the maker information block, then the sign-on text.
TX_NVBOOL GetTLInfo(Run& run, int nvchip_type);
// -c: the 16-bit ROM checksum with the unused part of 64 KiB counted as 0xFF.
TX_NVBOOL GetTLChecksum(Run& run, int nvchip_type);

// The image file of a program command.
// Chooses the image of a container for the card (or takes a plain image) and sets
// run.nv.lPtr; it never stops the command.
void select_romfile_image(Run& run, int nvchip_type, std::FILE* fp);
// Reads up to 64 KiB from the file's position into targetbuf and records the count.
TX_NVBOOL get_romfile_to_buffer(Run& run, TX_EEPROM_ID flash_type, BYTE* targetbuf, std::FILE* fp);
// The ids of the image's PCI data structure. False, with the ids untouched, when the
// structure's ids do not lie within the length bytes of the image.
bool get_rom_image_PCI_devnumber(const BYTE* romimage_p, DWORD length, WORD* devidp, WORD* venidp);
// Compares the image's PCI ids with the card's table row; on a mismatch asks the user when
// pause is NVBOOL_True.
TX_NVBOOL check_romfile_PCI_devnumber(Run& run, TX_EEPROM_ID flash_type, std::FILE* fp, short device_index,
                                      TX_NVBOOL pause);
// The card number of the image in buf against the card's; NVBOOL_False on a mismatch (after
// the message) unless the check is waived.
TX_NVBOOL check_cardno(Run& run, int nvchip_type, const BYTE* buf);
// The length the header of the image at imageStart claims, by get_rom_size's rule (the
// length byte, extended by a display configuration block that starts past it); nothing when
// the file ends before the header bytes that rule reads.
std::optional<DWORD> image_length_in_file(std::FILE* fp, DWORD imageStart);
// NVBOOL_False, after saying so, when the file ends before the image at run.nv.lPtr that
// its header claims, or that image is longer than one command writes: either would be
// erased onto the card and programmed only in part.
// The file's position is kept.
TX_NVBOOL check_image_length(Run& run, std::FILE* fp, const char* fileName);
// After a compare that found the image in the part: when the file holds more from
// run.nv.lPtr than the compare covered (image_length bytes), says on standard error how much
// of the file was written and how much compared. The file's position is kept.
void tell_file_past_image(Run& run, std::FILE* fp, const char* fileName, DWORD image_length);
// NVBOOL_False, after the line the version report would print, when the image at
// run.nv.lPtr, as far as its header claims and the command programs it from the buffer,
// holds no BIOS control block. It reads the file and the buffer only; the file's position
// is kept.
TX_NVBOOL check_image_control_block(Run& run, std::FILE* fp);
// Programs the image read from the file into the ROM from offset 0.
TX_NVBOOL WriteFileToFlash(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, std::FILE* fp);

}  // namespace vorlex
