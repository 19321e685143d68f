/*
 * Binds findWithin to the block's signature and start offset; the bounds checks happen there.
 */
#include "oprom/maker_block.h"

namespace vorlex::oprom {

std::optional<std::uint32_t> findMakerBlock(const ImageView& image, std::uint32_t end, std::size_t reach) {
    return findWithin(image, kMakerSignature, kMakerBlockSearchStart, end, reach);
}

}  // namespace vorlex::oprom
