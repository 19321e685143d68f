/*
 * Picks the image in a file that fits the card being programmed. GetFileInfo tells from the file's
 * header whether it is a plain image or a container, reads a candidate image and hands it to
 * CheckCardNo, which compares the number in the card's ROM with the one in the image. That result
 * decides whether the walk over the container slots goes on or stops. PartNumSearch stands apart
 * and works on an image already in memory.
 */
#include "ati/image_checks.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "app/file_problem.h"
#include "app/run.h"
#include "ati/adapter.h"
#include "ati/pci_regs.h"
#include "ati/setup_access.h"
#include "oprom/ati_bios.h"
#include "oprom/container.h"
#include "oprom/maker_block.h"
#include "platform/console.h"

namespace vorlex {
namespace {

// The card number of the first "$KQ" block from 0x80 below end whose number byte lies
// within the read bytes.
bool makerCardNumber(const BYTE* b, DWORD read, DWORD end, BYTE& number) {
    const oprom::ImageView image(b, read);
    // Asking for kMakerBlockCardNumber + 1 bytes keeps the index of the number byte inside the
    // view.
    const auto block = oprom::findMakerBlock(image, end, kMakerBlockCardNumber + 1);
    if (!block) return false;
    number = image[*block + kMakerBlockCardNumber];
    return true;
}

// Reads up to kImageReadLimit bytes from the file's position into buf (zero-filled).
DWORD readImage(FILE* fp, std::vector<BYTE>& buf) {
    // Cleared with the library's memset: a byte loop here cost more than all the checks.
    std::memset(buf.data(), 0, buf.size());
    // After a short read the rest stays zero, so callers can look at the length byte even when
    // nothing was read.
    return static_cast<DWORD>(std::fread(buf.data(), 1, buf.size(), fp));
}

// The caller's own pointer is nulled before the exit: ProgramSession passes its file_ down to
// here, and its destructor would otherwise close the stream a second time.
[[noreturn]] void endProgram(FILE*& fp) {
    if (fp != nullptr) std::fclose(fp);
    fp = nullptr;
    exitProgram(1);
}

}  // namespace

BYTE GetCardNoForNoTable(const BYTE* buf, DWORD read) {
    return oprom::atiCardNumberWithoutBlock(oprom::ImageView(buf, read));
}

// Reads the length byte of buf whatever read says, so buf must hold at least that much;
// readImage's zero fill provides for it. The result goes out twice, as the return value and
// through CardNo.
int CheckCardNo(Run& run, const BYTE* buf, DWORD read, BYTE* CardNo) {
    AtiState& s = run.ati;
    FindAdapter(run);
    const int n = s.cardAdapter;
    BYTE cardNumber = kNoCardNumber;
    if (n >= s.na) {
        cputs(run, "ATI video adapter not found.\n");
        exitProgram(1);
    }
    // An adapter that is already open is recognised by bus and device, and its ROM window in the
    // state is used as it is. Otherwise any open access is closed before this adapter is opened
    // for reading.
    const bool alreadyOpen = s.cflag != 0 && s.cbn == s.bus[n] && s.cdn == s.dev[n];
    ByteView rom = s.crom;
    if (!alreadyOpen) {
        ASICINFO* info = adapterDefinition(run, n);
        if (info == nullptr) exitProgram(1);
        SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose);
        RegView reg;
        if (const char* error = SetupAccess(run, s.bus[n], s.dev[n], info, &reg, &rom, kAccessRead)) {
            cprintf(run, "%s.\n", error);
            exitProgram(1);
        }
    }
    const DWORD j = static_cast<DWORD>(rom[kRomLengthByte]) * kRomLengthUnit;
    // Without a signature below the length the ROM gives for itself, cardNumber stays
    // kNoCardNumber and the check below passes.
    if (const auto block = oprom::findText(rom, oprom::kMakerSignature, kMakerBlockSearchStart, j))
        cardNumber = rom[*block + kMakerBlockCardNumber];
    // The check leaves the adapters as it found them.
    if (!alreadyOpen) SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose);

    BYTE imageNumber = kNoCardNumber;
    const DWORD imageEnd = static_cast<DWORD>(buf[kRomLengthByte]) * kRomLengthUnit;
    if (!makerCardNumber(buf, read, imageEnd, imageNumber)) imageNumber = GetCardNoForNoTable(buf, read);
    // A card numbered 0x12 gives 1 for an image numbered 0x15 and 0 for one numbered 0x12. With
    // uncheck set, or a card without a number, every image gives 0. An image without a number gets
    // no such pass: against a numbered card it gives 1.
    const BYTE result = (run.app.uncheck == 1 || cardNumber == kNoCardNumber) ? 0 : (cardNumber != imageNumber ? 1 : 0);
    *CardNo = result;
    return result;
}

void GetFileInfo(Run& run, DWORD* lPtr, int* iSize, BYTE* cCardNo, FILE*& fp) {
    AtiState& s = run.ati;
    std::vector<BYTE> buffer;
    try {
        buffer.assign(kImageReadLimit, 0);
    } catch (const std::bad_alloc&) {
        cputs(run, "Memory allocation error\n");
        endProgram(fp);
    }
    BYTE header[oprom::kContainerHeaderBytes] = {};
    const std::size_t got = std::fread(header, 1, sizeof header, fp);
    // Saved at once, because later library calls may overwrite errno before the message needs it.
    const int readError = errno;
    std::memcpy(s.FileHeader.ID, header, sizeof s.FileHeader.ID);
    const oprom::ImageView headerView(header, got);
    const auto slots = oprom::containerSlots(headerView);
    for (int i = 0; i < kContainerSlots; ++i) s.FileHeader.MemTypeOffset[i] = slots[i];
    const oprom::FileKind kind = oprom::fileKind(headerView);
    if (kind == oprom::FileKind::Image) {
        *lPtr = 0;
        // The header read moved the position, and a plain image starts at the file's first byte.
        std::fseek(fp, 0, SEEK_SET);
        const DWORD read = readImage(fp, buffer);
        *iSize = buffer[kRomLengthByte] * static_cast<int>(kRomLengthUnit);
        CheckCardNo(run, buffer.data(), read, cCardNo);
        return;
    }
    if (kind != oprom::FileKind::Container) {
        cputs(run, "The file is not for Morvane VGA BIOS !!!\n");
        // A file that could not be read at all (a directory, an input/output error) says why.
        if (std::ferror(fp)) explainShortRead(run, s.imageFileName.c_str(), true, readError, got, sizeof header);
        endProgram(fp);
    }
    // Slots are tried in order until one fits. With offsets 0, 0x400 and 0x10400 the first is
    // skipped as empty; if 0x400 gives 1, 0x10400 is tried, and a 0 there returns with that offset
    // in *lPtr. When no image fits, *cCardNo is left at 1, on which imageFitsCard refuses the
    // file.
    for (int slot = 0; slot < kContainerSlots; ++slot) {
        const DWORD offset = s.FileHeader.MemTypeOffset[slot];
        if (offset == 0) continue;
        *lPtr = offset;
        std::fseek(fp, static_cast<long>(offset), SEEK_SET);
        const DWORD read = readImage(fp, buffer);
        *iSize = buffer[kRomLengthByte] * static_cast<int>(kRomLengthUnit);
        CheckCardNo(run, buffer.data(), read, cCardNo);
        if (*cCardNo == 1) continue;
        if (oprom::findMakerBlock(oprom::ImageView(buffer.data(), read), read, 0)) {
            s.iNewest = 1;
            cputs(run, "\nThe current BIOS version is the newest.\n");
        }
        return;
    }
}

int PartNumSearch(Run& run, const BYTE* rombuf, DWORD len, char* BiosPartNum) {
    const oprom::ImageView image(rombuf, len);
    const auto header = image.word(oprom::kAtiRomHeaderPointer);
    if (!header) return 1;
    // Kept in the state even when the part number is then not found.
    run.ati.ATiROMpointer = *header;
    const auto part = oprom::atiPartNumber(image);
    if (!part) return 1;
    // Zero-filled when the text ends sooner than 13 characters.
    std::memset(BiosPartNum, 0, static_cast<std::size_t>(kPartNumberLength) + 1);
    std::memcpy(BiosPartNum, part->data(), part->size());
    return 0;
}

}  // namespace vorlex
