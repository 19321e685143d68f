// The ATI program command's checks of an image file (-p, -u, -pm), called directly on the
// fuzz input as the file: the file kind and the container's choice of image, the card number,
// part number, device id, version and checksum checks, on a small card built once for the
// process. They stop before the part's identification, which reads the whole 128 KiB ROM
// window whatever the image (the sizes it decides run in the target ati_image, with the rest
// of the command up to the erase; whole flashes in whole_run).
#include <string>

#include "ati_direct.h"
#include "fuzz_target.h"
#include "oprom/checksum.h"
#include "oprom/image_view.h"

namespace {

using namespace vorlex;
using namespace vorlex::fuzz;

constexpr const char* kDeviceLines = "   BIOS DeviceID = 0x";
// Both cards' ROMs carry this part number: every input must find it, whatever the inputs
// before it left in the card.
constexpr const char* kCardFound = "Parallel ROM\nROM BiosP/N  = 113-A1234-100\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t* image = data + 1;
    const std::size_t imageSize = size - 1;
    const ImageChecksResult r = runImageChecksDirect(data[0], image, imageSize);
    require(r.cardRestored, "the checks put the card's command register, BAR 0 and ROM base back");
    require(r.windowsReleased, "the checks release every window they map");
    require(r.nothingWritten, "the checks erase and program nothing and leave the part as it was");
    require(!r.plan.serial, "the card's part is parallel");
    require(r.output.rfind(kCardFound, 0) == 0, "every input finds the card and its ROM's part number as built");
    if (r.status) return 0;
    // An image the checks let through to the write: its device id was shown, it lies in
    // the file, and in the modes that check it, it is a whole image of a right checksum.
    require(r.output.find(kDeviceLines) != std::string::npos, "an image let through had its device id shown");
    require(r.imageOffset < imageSize, "the image let through starts within the file");
    if (r.args[0] != "-pm") {
        const oprom::ImageView chosen(image + r.imageOffset, imageSize - r.imageOffset);
        require(oprom::checkImage(chosen) == oprom::ImageCheck::Ok,
                "an image -p or -u lets through has its signature, length and checksum right");
    }
    require(r.plan.imageLength > 0, "an image let through has bytes to write");
    return 0;
}
