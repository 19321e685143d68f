#include "shown_text.h"

namespace vorlex::fuzz {
namespace {

constexpr unsigned char kFirstPrintable = 0x20;  // below: the control bytes
constexpr unsigned char kDelete = 0x7F;

bool lowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool showsNoRawControlByte(std::string_view out) {
    for (const char ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < kFirstPrintable || c == kDelete) && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

std::size_t lengthInRomBytes(std::string_view out) {
    constexpr std::size_t kEscapeLength = 4;  // backslash, 'x', two digits
    std::size_t length = 0;
    for (std::size_t i = 0; i < out.size(); ++length) {
        const bool escape = out.size() - i >= kEscapeLength && out[i] == '\\' && out[i + 1] == 'x' &&
                            lowerHex(out[i + 2]) && lowerHex(out[i + 3]);
        i += escape ? kEscapeLength : 1;
    }
    return length;
}

}  // namespace vorlex::fuzz
