#include "oprom/maker_block.h"

namespace vorlex::oprom {

std::string makerVersionText(const MakerInfo& maker) {
    std::string text(1, maker.versionLetter);
    text += std::to_string(maker.versionNumber);
    if (maker.hasThirdVersionChar) text.push_back(maker.versionThird);
    return text;
}

std::optional<std::uint32_t> findMakerBlock(const ImageView& image, std::uint32_t end, std::size_t reach) {
    return findWithin(image, kMakerSignature, kMakerBlockSearchStart, end, reach);
}

}  // namespace vorlex::oprom
