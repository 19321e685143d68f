// Texts a ROM or an image file carries (model name, version, part number, sign-on and OEM
// texts), made fit to be shown. They are a stranger's bytes: a crafted BIOS could carry
// escape sequences that a terminal would act on, so every control byte but tab, carriage
// return and line feed is shown as "\xHH" (lower-case hex), and every other byte, those of
// 0x80 and above with them, stands as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlex::oprom {

// The most characters one byte of a text becomes: "\x1b".
inline constexpr std::size_t kVisibleByteWidth = 4;

std::string visibleText(std::string_view text);

}  // namespace vorlex::oprom
