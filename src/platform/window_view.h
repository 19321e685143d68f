// Pointer-like views of a mapped window, so that the drivers read as the pointer code they
// stand for: rom[i] and rom[i] = v on the ROM window, reg[r / 4] on the register window.
// Each read of an element and each assignment is exactly one bus access.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorlex {

// 8-bit view: element i is the byte at offset base + i of the window.
class ByteView {
public:
    class Ref {
    public:
        Ref(Window* window, std::uint32_t offset) : window_(window), offset_(offset) {}
        operator std::uint8_t() const { return window_->read8(offset_); }
        Ref& operator=(std::uint8_t value) {
            window_->write8(offset_, value);
            return *this;
        }
        Ref& operator=(const Ref& other) { return *this = static_cast<std::uint8_t>(other); }

    private:
        Window* window_;
        std::uint32_t offset_;
    };

    ByteView() = default;
    explicit ByteView(Window* window, std::uint32_t base = 0) : window_(window), base_(base) {}

    explicit operator bool() const { return window_ != nullptr; }
    bool operator==(const ByteView& other) const = default;
    Ref operator[](std::uint32_t i) const { return Ref(window_, base_ + i); }
    ByteView operator+(std::uint32_t n) const { return ByteView(window_, base_ + n); }

    Window* window() const { return window_; }
    std::uint32_t base() const { return base_; }
    // The linear address of element 0, as the program prints a pointer.
    std::uint32_t address() const { return window_ ? window_->linearAddress() + base_ : 0; }

private:
    Window* window_ = nullptr;
    std::uint32_t base_ = 0;
};

// 32-bit view: element i is the double word at byte offset 4 * i of the window.
class RegView {
public:
    class Ref {
    public:
        Ref(Window* window, std::uint32_t offset) : window_(window), offset_(offset) {}
        operator std::uint32_t() const { return window_->read32(offset_); }
        Ref& operator=(std::uint32_t value) {
            window_->write32(offset_, value);
            return *this;
        }
        Ref& operator=(const Ref& other) { return *this = static_cast<std::uint32_t>(other); }

    private:
        Window* window_;
        std::uint32_t offset_;
    };

    RegView() = default;
    explicit RegView(Window* window) : window_(window) {}

    explicit operator bool() const { return window_ != nullptr; }
    bool operator==(const RegView& other) const = default;
    Ref operator[](std::uint32_t index) const { return Ref(window_, index * 4); }

    Window* window() const { return window_; }
    std::uint32_t address() const { return window_ ? window_->linearAddress() : 0; }

private:
    Window* window_ = nullptr;
};

}  // namespace vorlex
