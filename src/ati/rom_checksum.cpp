/*
 * Parses decimal text in unsigned arithmetic, so that a number with too many digits wraps modulo
 * 2^32 instead of overflowing a signed int.
 */
#include "ati/rom_checksum.h"

#include <cctype>

namespace vorlex {
namespace {

constexpr std::uint32_t kDecimal = 10;

std::uint32_t digits(const char* text) {
    std::uint32_t value = 0;
    // The cast matters because isdigit is undefined for negative char values.
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
        value = value * kDecimal + static_cast<std::uint32_t>(*text - '0');
    return value;
}

}  // namespace

int leadingNumber(const char* text) { return static_cast<int>(digits(text)); }

int signedNumber(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    const std::uint32_t value = digits(text);
    // "-5" gives 0u - 5 = 0xFFFFFFFB, which converts to -5.
    return static_cast<int>(negative ? 0u - value : value);
}

}  // namespace vorlex
