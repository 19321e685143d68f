/*
 * Builds the trace as one growing string, in the order of the calls and not sorted by time.
 */
#include "sim/trace.h"

#include <cstdarg>
#include <cstdio>

namespace vorlex::sim {

void Trace::eventAt(std::uint64_t microseconds, const std::string& text) {
    text_ += std::to_string(microseconds);
    text_ += ' ';
    text_ += text;
    text_ += '\n';
}

void Trace::line(const std::string& text) {
    text_ += text;
    text_ += '\n';
}

std::string format(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    // Measuring uses up an argument list, so it works on a copy and args stays fresh for the real
    // formatting.
    std::va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // One byte extra for the terminator, cut off again below.
    std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), fmt, args);
    va_end(args);
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

}  // namespace vorlex::sim
