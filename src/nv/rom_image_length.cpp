// The length an image file's header claims for its image, by the rule the compare after
// programming applies to the ROM, and the refusal of a file that ends before it.
#include <cstddef>
#include <optional>

#include "app/run.h"
#include "nv/dspcfg.h"
#include "nv/rom_image.h"
#include "platform/console.h"

namespace vorlex {
namespace {

// The byte at an offset of the image in the file; nothing past the file's end.
std::optional<BYTE> imageByte(std::FILE* fp, DWORD imageStart, DWORD offset) {
    if (std::fseek(fp, static_cast<long>(imageStart + offset), SEEK_SET) != 0) return std::nullopt;
    const int c = std::fgetc(fp);
    if (c == EOF) return std::nullopt;
    return static_cast<BYTE>(c);
}

// Bytes of the file from the image's start on.
DWORD bytesFrom(std::FILE* fp, DWORD imageStart) {
    if (std::fseek(fp, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(fp);
    return end > static_cast<long>(imageStart) ? static_cast<DWORD>(end - static_cast<long>(imageStart)) : 0;
}

}  // namespace

std::optional<DWORD> image_length_in_file(std::FILE* fp, DWORD imageStart) {
    const auto blocks = imageByte(fp, imageStart, kRomLengthByte);
    if (!blocks) return std::nullopt;
    DWORD length = *blocks * kRomLengthUnit;
    const auto info = imageByte(fp, imageStart, kRomDisplayInfo);
    if (!info) return std::nullopt;
    if (*info & kDisplayInfoHasConfigBlock) {
        const auto low = imageByte(fp, imageStart, kRomConfigBlockOffset);
        const auto high = imageByte(fp, imageStart, kRomConfigBlockOffset + 1);
        if (!low || !high) return std::nullopt;
        const DWORD blockOffset = static_cast<DWORD>(*low | *high << 8);
        // A block that starts inside the image is already counted.
        if (blockOffset > length) {
            const auto count = imageByte(fp, imageStart, blockOffset + offsetof(DSP_CFG, cfg_blocks));
            if (!count) return std::nullopt;
            length = blockOffset + *count * kConfigBlockUnit;
        }
    }
    return length;
}

TX_NVBOOL check_image_length(Run& run, std::FILE* fp, const char* fileName) {
    const long position = std::ftell(fp);
    const DWORD imageStart = run.nv.lPtr;
    const DWORD held = bytesFrom(fp, imageStart);
    const std::optional<DWORD> claimed = image_length_in_file(fp, imageStart);
    std::fseek(fp, position, SEEK_SET);
    if (claimed && held >= *claimed) return NVBOOL_True;
    if (claimed)
        cprintf(run, "Error: the image in %s is cut short: the file holds %u of its %u bytes.\n", fileName, held,
                *claimed);
    else
        cprintf(run, "Error: the image in %s is cut short: the file ends inside its header.\n", fileName);
    return NVBOOL_False;
}

}  // namespace vorlex
