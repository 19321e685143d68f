#include "platform/bios_video.h"

#include "app/run.h"

namespace vorlex {

void biosPutCharAttr(Run& run, char c, std::uint8_t attribute) {
    run.platform.videoWriteChar(c, attribute);
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    run.platform.videoGetCursor(row, column);
    run.platform.videoSetCursor(row, static_cast<std::uint8_t>(column + 1));
}

}  // namespace vorlex
