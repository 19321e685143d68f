// The image file of a program command: choosing the image, reading it, checking its PCI ids
// and card number against the card, and programming it.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/file_problem.h"
#include "app/run.h"
#include "nv/dspcfg.h"
#include "nv/nv_device_table.h"
#include "nv/pelquin.h"
#include "nv/rom_image.h"
#include "oprom/container.h"
#include "oprom/maker_block.h"
#include "oprom/rom_header.h"
#include "platform/console.h"

namespace vorlex {
namespace {

using oprom::kMakerBlockCardNumber;
using oprom::kNoCardNumber;
constexpr DWORD kMakerSearchLast = 0xFFFE;  // on the card: the last byte a signature may use
constexpr std::size_t kSignatureLength = 3;

// Reads up to a buffer's worth at the file's position; what is not read reads as zero, so
// nothing of an earlier read is taken for part of this one.
std::size_t readIntoBuffer(Run& run, std::FILE* fp) {
    std::vector<BYTE>& buf = run.nv.file_buffer;
    const std::size_t got = std::fread(buf.data(), 1, buf.size(), fp);
    std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.end(), BYTE{0});
    return got;
}

// The card number of an image: the first "$KQ" from 0x80 whose number byte lies in the
// buffer.
BYTE imageCardNumber(const BYTE* buf) {
    const oprom::ImageView image(buf, kFileBufferSize);
    const auto block = oprom::findMakerBlock(image, kFileBufferSize, kMakerBlockCardNumber + 1);
    return block ? image[*block + kMakerBlockCardNumber] : kNoCardNumber;
}

BYTE cardCardNumber(Run& run) {
    const ByteView prom = prom_window(run);
    const auto block = oprom::findText(prom, oprom::kMakerSignature, oprom::kMakerBlockSearchStart,
                                       kMakerSearchLast - kSignatureLength + 2);
    return block ? static_cast<BYTE>(prom[*block + kMakerBlockCardNumber]) : kNoCardNumber;
}

bool askToContinue(Run& run) {
    cputs(run, "Continue anyway? [y|n]");
    cflush(run);
    int key = run.platform.readKeyEcho();
    if (key == 0) key = run.platform.readKeyEcho();  // an extended key: its second code
    cputs(run, "\n");
    return key == 'y' || key == 'Y';
}

}  // namespace

void select_romfile_image(Run& run, int nvchip_type, std::FILE* fp) {
    NvState& nv = run.nv;
    BYTE header[sizeof(FILEHEADER1)] = {};  // a short file is judged by the bytes it has
    std::rewind(fp);
    (void)std::fread(header, 1, sizeof header, fp);
    std::memcpy(&nv.FileHeader1, header, sizeof header);

    const oprom::FileKind kind = oprom::fileKind(oprom::ImageView(header, sizeof header));
    if (kind == oprom::FileKind::Image) {
        nv.lPtr = 0;
        std::fseek(fp, 0, SEEK_SET);
        return;
    }
    if (kind != oprom::FileKind::Container) {
        // Not an image file of ours; the command goes on with the file from offset lPtr.
        cputs(run, "The file is not for Morvane VGA BIOS !!!\n");
        return;
    }
    for (int slot = 0; slot < kFileHeaderSlots; ++slot) {
        const std::uint32_t offset = nv.FileHeader1.MemTypeOffset[slot];
        if (offset == 0) continue;
        nv.lPtr = offset;
        std::fseek(fp, static_cast<long>(offset), SEEK_SET);
        readIntoBuffer(run, fp);
        if (check_cardno(run, nvchip_type, nv.file_buffer.data()) != NVBOOL_True) continue;
        if (oprom::findMakerBlock(oprom::ImageView(nv.file_buffer.data(), kFileBufferSize), kFileBufferSize, 0))
            cputs(run, "\nThe current BIOS version is the newest.\n");
        return;
    }
}

TX_NVBOOL get_romfile_to_buffer(Run& run, TX_EEPROM_ID flash_type, BYTE* targetbuf, std::FILE* fp) {
    if (flash_type == EEPROM_ID_unknown) return NVBOOL_False;
    const std::size_t got = std::fread(targetbuf, 1, kFileBufferSize, fp);
    const int error = errno;
    std::fill(targetbuf + got, targetbuf + kFileBufferSize, BYTE{0});
    run.nv.bytes_read_from_file = static_cast<int>(got);
    if (got == 0) {
        cputs(run, "ERROR! Error reading file into buffer.\n");
        explainShortRead(run, run.nv.fileName.c_str(), std::ferror(fp) != 0, error, got, kFileBufferSize);
        return NVBOOL_False;
    }
    return NVBOOL_True;
}

bool get_rom_image_PCI_devnumber(const BYTE* romimage_p, DWORD length, WORD* devidp, WORD* venidp) {
    const auto ids = oprom::readPciIds(oprom::ImageView(romimage_p, length));
    if (!ids) return false;
    *devidp = ids->device;
    *venidp = ids->vendor;
    return true;
}

TX_NVBOOL check_romfile_PCI_devnumber(Run& run, TX_EEPROM_ID flash_type, std::FILE* fp, short device_index,
                                      TX_NVBOOL pause) {
    NvState& nv = run.nv;
    if (nv.bytes_read_from_file == 0 &&
        get_romfile_to_buffer(run, flash_type, nv.file_buffer.data(), fp) != NVBOOL_True)
        return NVBOOL_False;
    const TX_PCIDEVINFO& chip = device[static_cast<std::size_t>(device_index)];
    const auto length = static_cast<DWORD>(nv.bytes_read_from_file);
    WORD devid = 0;
    WORD venid = 0;
    if (!get_rom_image_PCI_devnumber(nv.file_buffer.data(), length, &devid, &venid)) {
        // The ids cannot be read, so they cannot be confirmed: the user decides as for ids
        // that differ.
        const DWORD pointer = length >= kRomPciDataPointer + 2
                                  ? static_cast<DWORD>(nv.file_buffer[kRomPciDataPointer] |
                                                       nv.file_buffer[kRomPciDataPointer + 1] << 8)
                                  : 0;
        cprintf(run, "WARNING: ROMfile PCI data structure at %04Xh lies beyond the %u bytes read from the file\n",
                pointer, length);
        cprintf(run, "            chip PCI Vendor, Device ID (%04Xh,%04Xh)\n", chip.vendID, chip.devID);
    } else if (venid == chip.vendID && devid == chip.devID) {
        PELQUIN_PRINTF(run, "ROM file and chip PCI Vendor, Device IDs match.\n");
        return NVBOOL_True;
    } else {
        cprintf(run, "WARNING: ROMfile PCI Vendor, Device ID (%04Xh,%04Xh), doesn't match\n", venid, devid);
        cprintf(run, "            chip PCI Vendor, Device ID (%04Xh,%04Xh)\n", chip.vendID, chip.devID);
        // A device id that differs may still be a sibling chip's BIOS; a vendor that differs
        // never is, and the warning alone does not say so.
        if (venid != kNvidiaVendorId)
            ceprintf(run,
                     "vorlex: the image in \"%s\" belongs to another maker's chip: its PCI data structure names "
                     "vendor 0x%04X, not NVIDIA's 0x%04X.\n",
                     nv.fileName.c_str(), venid, kNvidiaVendorId);
    }
    if (pause != NVBOOL_True) return NVBOOL_False;
    return askToContinue(run) ? NVBOOL_True : NVBOOL_False;
}

TX_NVBOOL check_cardno(Run& run, int nvchip_type, const BYTE* buf) {
    const BYTE imageNumber = imageCardNumber(buf);
    if (enable_prom(run, nvchip_type) != NVBOOL_True) return NVBOOL_False;
    const BYTE cardNumber = cardCardNumber(run);
    if (disable_prom(run, nvchip_type) != NVBOOL_True) return NVBOOL_False;
    if (imageNumber != cardNumber && run.app.uncheck != 1 && cardNumber != kNoCardNumber) {
        cputs(run, "\nThe VGA BIOS file does not match with VGA card!\n");
        return NVBOOL_False;
    }
    return NVBOOL_True;
}

TX_NVBOOL WriteFileToFlash(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, std::FILE* fp) {
    NvState& nv = run.nv;
    if (nv.bytes_read_from_file == 0 &&
        get_romfile_to_buffer(run, flash_type, nv.file_buffer.data(), fp) != NVBOOL_True)
        return NVBOOL_False;
    if (check_cardno(run, nvchip_type, nv.file_buffer.data()) != NVBOOL_True) return NVBOOL_False;
    const DWORD programmed =
        Pelquin_ProgramBuffer(run, flash_type, nvchip_type, nv.file_buffer.data(), 0, nv.bytes_read_from_file);
    if (programmed != static_cast<DWORD>(nv.bytes_read_from_file)) {
        cputs(run, "Error: Programming cycle had an error ... Aborting.\n");
        return NVBOOL_False;
    }
    return NVBOOL_True;
}

}  // namespace vorlex
