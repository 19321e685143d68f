/*
 * Writes through the host's platform, then reads the cursor back to step its column; the row stays
 * as read.
 */
#include "platform/bios_video.h"

#include "platform/host.h"

namespace vorlex {

void biosPutCharAttr(Host& host, char c, std::uint8_t attribute) {
    host.platform.videoWriteChar(c, attribute);
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    host.platform.videoGetCursor(row, column);
    host.platform.videoSetCursor(row, static_cast<std::uint8_t>(column + 1));
}

}  // namespace vorlex
