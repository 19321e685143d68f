/*
 * Wraps a bare block pointer in a bounded view for the option-ROM parser.
 */
#include "ati/maker_block.h"

namespace vorlex {

MakerInfo readMakerBlock(const BYTE* block) {
    return oprom::readMakerBlock(oprom::ImageView(block, kMakerBlockReach), 0);
}

}  // namespace vorlex
