#include "oprom/image_view.h"

#include <algorithm>
#include <cstring>

namespace vorlex::oprom {

std::optional<std::uint8_t> ImageView::byte(std::size_t at) const {
    if (!has(at, 1)) return std::nullopt;
    return data_[at];
}

std::optional<std::uint16_t> ImageView::word(std::size_t at) const {
    if (!has(at, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8);
}

std::optional<std::uint32_t> ImageView::dword(std::size_t at) const {
    if (!has(at, 4)) return std::nullopt;
    return static_cast<std::uint32_t>(data_[at]) | static_cast<std::uint32_t>(data_[at + 1]) << 8 |
           static_cast<std::uint32_t>(data_[at + 2]) << 16 | static_cast<std::uint32_t>(data_[at + 3]) << 24;
}

bool ImageView::textAt(std::size_t at, std::string_view text) const {
    if (!has(at, text.size())) return false;
    // The first byte first: most positions of a scan end there.
    return text.empty() || (data_[at] == static_cast<std::uint8_t>(text[0]) &&
                            std::memcmp(data_ + at, text.data(), text.size()) == 0);
}

ImageView ImageView::from(std::size_t offset, std::size_t count) const {
    if (offset >= size_) return ImageView();
    return ImageView(data_ + offset, std::min(count, size_ - offset));
}

std::optional<std::uint32_t> findWithin(const ImageView& view, std::string_view text, std::uint32_t first,
                                        std::uint32_t end, std::size_t reach) {
    const std::size_t need = std::max(reach, text.size());
    if (need > view.size()) return std::nullopt;
    // Positions past the last one from which need bytes remain cannot hold a hit.
    const std::size_t lastEnd = view.size() - need + 1;
    if (end > lastEnd) end = static_cast<std::uint32_t>(lastEnd);
    if (first >= end) return std::nullopt;
    // In memory the library's search finds the same first position, faster than a byte loop.
    const std::string_view bytes(reinterpret_cast<const char*>(view.data()), end - 1 + text.size());
    const std::size_t hit = bytes.find(text, first);
    if (hit == std::string_view::npos) return std::nullopt;
    return static_cast<std::uint32_t>(hit);
}

}  // namespace vorlex::oprom
