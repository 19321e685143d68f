// A read-only, bounds-checked view of an option-ROM image (or a whole image file) in memory,
// and the byte-by-byte text search the image formats are read with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace vorlex::oprom {

class ImageView {
public:
    ImageView() = default;
    ImageView(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return data_; }
    // Whether count bytes from at lie inside the view (no overflow for any at, count).
    bool has(std::size_t at, std::size_t count) const { return at <= size_ && count <= size_ - at; }
    // The byte at i; past the end the view reads zero, as the program's zero-filled buffers do.
    std::uint8_t operator[](std::size_t i) const { return i < size_ ? data_[i] : std::uint8_t{0}; }
    std::optional<std::uint8_t> byte(std::size_t at) const;
    std::optional<std::uint16_t> word(std::size_t at) const;    // little-endian
    std::optional<std::uint32_t> dword(std::size_t at) const;   // little-endian
    // Whether text stands whole at at.
    bool textAt(std::size_t at, std::string_view text) const;
    // The view from offset on, at most count bytes (empty past the end).
    ImageView from(std::size_t offset, std::size_t count = SIZE_MAX) const;

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The first position p in [first, end) from which text stands in the view, counting only
// hits that lie whole, with reach bytes from the hit (at least the text), inside it.
std::optional<std::uint32_t> findWithin(const ImageView& view, std::string_view text, std::uint32_t first,
                                        std::uint32_t end, std::size_t reach = 0);

// The first position p in [first, end) at which text stands, compared byte by byte: each
// comparison stops at its first differing byte. Bytes is anything indexable that gives
// bytes: a view in memory, or a window on a card, where each byte compared is one bus read
// in exactly this order.
template <class Bytes>
std::optional<std::uint32_t> findText(const Bytes& bytes, std::string_view text, std::uint32_t first,
                                      std::uint32_t end) {
    if constexpr (std::is_same_v<Bytes, ImageView>) {
        // In memory nothing counts the reads: the library's search finds the same first
        // position. (Past its end a view reads zero, so only a text holding a zero byte could
        // stand partly outside it; an empty text stands anywhere.)
        if (!text.empty() && text.find('\0') == std::string_view::npos) return findWithin(bytes, text, first, end);
    }
    for (std::uint32_t p = first; p < end; ++p) {
        std::size_t i = 0;
        while (i < text.size() && static_cast<std::uint8_t>(bytes[p + static_cast<std::uint32_t>(i)]) ==
                                      static_cast<std::uint8_t>(text[i]))
            ++i;
        if (i == text.size()) return p;
    }
    return std::nullopt;
}

}  // namespace vorlex::oprom
