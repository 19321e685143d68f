// Working state of the ATI serial flash driver.
#pragma once

#include <array>

namespace vorlex {

inline constexpr int kSerialErrorTextSize = 80;

struct SerialFlashState {
    // "write error at N", formatted by each write routine into a text of its own that stays
    // valid until that routine runs again.
    std::array<char, kSerialErrorTextSize> issiError{};
    std::array<char, kSerialErrorTextSize> sstError{};
    std::array<char, kSerialErrorTextSize> atmelError{};
    std::array<char, kSerialErrorTextSize> stError{};
    std::array<char, kSerialErrorTextSize> pmcError{};
};

}  // namespace vorlex
