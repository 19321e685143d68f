// The length an image file's header claims for its image, by the rule the compare after
// programming applies to the ROM, the refusal of a file that ends before it or claims more
// than one command writes, and the note on a file that goes on past it.
#include <cstddef>
#include <optional>
#include <vector>

#include "app/run.h"
#include "nv/dspcfg.h"
#include "nv/nv_state.h"
#include "nv/rom_image.h"
#include "oprom/nv_bios.h"
#include "platform/console.h"

namespace vorlex {
namespace {

// The header rule reads at most up to the count byte of a block at offset 0xFFFF.
constexpr std::size_t kHeaderRuleReach = 0x10000 + oprom::kConfigBlockCount;

// Bytes of the file from the image's start on.
DWORD bytesFrom(std::FILE* fp, DWORD imageStart) {
    if (std::fseek(fp, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(fp);
    return end > static_cast<long>(imageStart) ? static_cast<DWORD>(end - static_cast<long>(imageStart)) : 0;
}

}  // namespace

std::optional<DWORD> image_length_in_file(std::FILE* fp, DWORD imageStart) {
    if (std::fseek(fp, static_cast<long>(imageStart), SEEK_SET) != 0) return std::nullopt;
    std::vector<BYTE> head(kHeaderRuleReach);
    head.resize(std::fread(head.data(), 1, head.size(), fp));
    return oprom::nvImageLength(oprom::ImageView(head.data(), head.size()));
}

TX_NVBOOL check_image_length(Run& run, std::FILE* fp, const char* fileName) {
    const long position = std::ftell(fp);
    const DWORD imageStart = run.nv.lPtr;
    const DWORD held = bytesFrom(fp, imageStart);
    const std::optional<DWORD> claimed = image_length_in_file(fp, imageStart);
    std::fseek(fp, position, SEEK_SET);
    // One command writes one buffer: an image its header says is longer would be erased over
    // and half written, and only the compare after it would say so.
    if (claimed && *claimed > kFileBufferSize) {
        cprintf(run, "Error: the image in %s is longer than one program command writes: its header claims %u "
                     "bytes, of which at most %zu would be written.\n",
                fileName, *claimed, kFileBufferSize);
        return NVBOOL_False;
    }
    if (claimed && held >= *claimed) return NVBOOL_True;
    if (claimed)
        cprintf(run, "Error: the image in %s is cut short: the file holds %u of its %u bytes.\n", fileName, held,
                *claimed);
    else
        cprintf(run, "Error: the image in %s is cut short: the file ends inside its header.\n", fileName);
    return NVBOOL_False;
}

void tell_file_past_image(Run& run, std::FILE* fp, const char* fileName, DWORD image_length) {
    const long position = std::ftell(fp);
    const DWORD held = bytesFrom(fp, run.nv.lPtr);
    std::fseek(fp, position, SEEK_SET);
    if (held <= image_length) return;
    const auto written = static_cast<DWORD>(run.nv.bytes_read_from_file);
    ceprintf(run,
             "vorlex: only the image at 0x%X of \"%s\", %u bytes, was compared, of the %u the file holds from "
             "there (the \"File size > EEPROM size\" line gives the image's length, not the part's); %s %u "
             "were written.\n",
             run.nv.lPtr, fileName, image_length, held, written < held ? "the first" : "all", written);
    // A whole-part file, a backup for one, is longer than one program command writes.
    if (written < held)
        ceprintf(run,
                 "vorlex: the last %u byte%s of \"%s\" %s not written (a program command writes at most %zu "
                 "bytes): the part does not hold the whole file.\n",
                 held - written, held - written == 1 ? "" : "s", fileName, held - written == 1 ? "was" : "were",
                 kFileBufferSize);
}

}  // namespace vorlex
