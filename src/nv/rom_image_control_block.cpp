// The refusal, before the part is erased, of an image that holds no NVIDIA BIOS control
// block: the version report after programming would fail on it, with the card's BIOS already
// gone.
#include <algorithm>
#include <optional>

#include "app/run.h"
#include "nv/rom_image.h"
#include "oprom/image_view.h"
#include "oprom/nv_bios.h"
#include "platform/console.h"

namespace vorlex {

TX_NVBOOL check_image_control_block(Run& run, std::FILE* fp) {
    const NvState& nv = run.nv;
    const long position = std::ftell(fp);
    const std::optional<DWORD> claimed = image_length_in_file(fp, nv.lPtr);
    std::fseek(fp, position, SEEK_SET);
    // The report reads the image from the part, as long as its header says; the part holds
    // at most the bytes the command programs from the buffer.
    const auto programmed = static_cast<DWORD>(nv.bytes_read_from_file);
    const DWORD length = claimed ? std::min(*claimed, programmed) : programmed;
    const oprom::ImageView image(nv.file_buffer.data(), length);
    if (oprom::findControlBlock(image).kind != oprom::ControlBlockKind::None) return NVBOOL_True;
    cputs(run, oprom::kNoControlBlockLine);
    return NVBOOL_False;
}

}  // namespace vorlex
