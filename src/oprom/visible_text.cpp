#include "oprom/visible_text.h"

namespace vorlex::oprom {
namespace {

constexpr unsigned char kFirstPrintable = 0x20;  // below: the C0 control bytes
constexpr unsigned char kDelete = 0x7F;

bool shownAsItStands(unsigned char c) {
    return (c >= kFirstPrintable && c != kDelete) || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string visibleText(std::string_view text) {
    constexpr char kHexDigits[] = "0123456789abcdef";
    constexpr unsigned kNibbleBits = 4;
    constexpr unsigned kNibbleMask = 0xF;
    std::string shown;
    shown.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (shownAsItStands(c)) {
            shown.push_back(ch);
            continue;
        }
        shown += "\\x";
        shown.push_back(kHexDigits[c >> kNibbleBits]);
        shown.push_back(kHexDigits[c & kNibbleMask]);
    }
    return shown;
}

}  // namespace vorlex::oprom
