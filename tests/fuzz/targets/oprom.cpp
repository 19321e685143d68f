// The option-ROM format on an image file that is the fuzz input: the file kind and every
// container slot, and for the whole input and each image in it every reader of the module
// (header, PCI data structure, checks and sums, maker block, NVIDIA length rule and control
// block, source version, ATI part number and card number). The input is copied into a
// buffer of exactly its size, so any read past it is a finding; each result is checked
// against what it claims about the bytes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "oprom/ati_bios.h"
#include "oprom/checksum.h"
#include "oprom/container.h"
#include "oprom/maker_block.h"
#include "oprom/nv_bios.h"
#include "oprom/rom_header.h"

namespace {

using namespace vorlex::oprom;
using vorlex::fuzz::require;

constexpr std::uint32_t kProgramRead = 0x10000;
constexpr std::uint32_t kMakerSearchEnd = 0xFFFD;

// The search byte by byte, to hold findWithin to: the first position from first below end
// from which reach bytes (at least the text) lie inside.
std::optional<std::uint32_t> byteLoopFind(const ImageView& v, const char* text, std::uint32_t first, std::uint32_t end,
                                          std::size_t reach) {
    const std::size_t need = std::max(reach, std::strlen(text));
    if (need > v.size()) return std::nullopt;
    const auto last = std::min(end, static_cast<std::uint32_t>(v.size() - need + 1));
    const std::size_t length = std::strlen(text);
    for (std::uint32_t p = first; p < last; ++p) {
        std::size_t i = 0;
        while (i < length && v[p + i] == static_cast<std::uint8_t>(text[i])) ++i;
        if (i == length) return p;
    }
    return std::nullopt;
}

void examineImage(const ImageView& image) {
    const auto length = lengthFromHeader(image);
    require(length.has_value() == image.has(kRomLengthByte, 1), "the length needs the length byte");

    const ImageCheck check = checkImage(image);
    if (check == ImageCheck::Ok) {
        require(hasRomSignature(image) && image.has(0, *length) && byteSum(image, *length) == 0,
                "an image that passes is signed, whole and sums to zero");
    }

    if (const auto ids = readPciIds(image)) {
        require(image.has(ids->offset, kPciDataIdsEnd), "the ids lie inside the image");
        require(*image.word(kRomPciDataPointer) == ids->offset, "the ids are where the pointer says");
    }
    if (const auto pci = readPciData(image)) require(image.has(pci->ids.offset, kPciDataBytes), "the structure lies inside");

    for (std::size_t reach : {std::size_t{0}, std::size_t{kMakerBlockReach}}) {
        const auto block = findMakerBlock(image, kMakerSearchEnd, reach);
        if (reach == 0)
            require(block == byteLoopFind(image, kMakerSignature, kMakerBlockSearchStart, kMakerSearchEnd, reach),
                    "the maker block search agrees with the byte loop");
        if (block) {
            require(image.has(*block, reach) && image.textAt(*block, kMakerSignature), "a block found is inside");
            const MakerInfo m = readMakerBlock(image, *block);
            require(m.modelName[2 * kMakerBlockNamePart] == '\0', "the model name is terminated");
        }
    }

    if (const auto size = nvImageLength(image)) require(*size >= image[kRomLengthByte] * kRomLengthUnit, "the ROM size covers the length byte");
    const NvControlBlock control = findControlBlock(image);
    require(!control.line.empty() && control.line.back() == '\n', "the version line is one line");
    require(!control.version || control.kind != ControlBlockKind::None, "a version needs a block");
    if (control.kind == ControlBlockKind::Bmp) require(image.has(control.signature, 4), "the BMP lies inside");
    if (const auto word = findSourceVersion(image)) {
        require(*word >= kSourceVersionSearchFirst && *word + 6 <= kSourceVersionSearchLast, "the word lies in the range");
        require(sourceVersionText(image, *word).size() <= kSourceVersionLength, "the text is at most 13 bytes");
    }

    if (const auto part = atiPartNumber(image))
        require(part->size() >= 4 && part->size() <= kPartNumberLength && part->compare(0, 4, "113-") == 0,
                "a part number is 113- and at most 13 characters");
    (void)atiCardNumberWithoutBlock(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);  // exactly the input: overreads show
    const ImageView file(bytes.data(), bytes.size());
    examineImage(file);
    if (size > kProgramRead) examineImage(file.from(0, kProgramRead));
    if (fileKind(file) == FileKind::Container) {
        for (std::uint32_t offset : containerSlots(file)) {
            if (offset == 0) continue;
            const ImageView slot = file.from(offset);
            require(slot.size() == (offset < size ? size - offset : 0), "a slot's view ends with the file");
            examineImage(slot.from(0, kProgramRead));
        }
    }
    return 0;
}
