/*
 * Formats printf-style text into a string and passes it to the host's console, or to stderr in
 * ceprintf. Debug output is flushed at once, while cprintf and cputs leave flushing to cflush.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/host.h"

namespace vorlex {
namespace {

std::string formatText(const char* format, std::va_list args) {
    std::va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and args stays usable for
    // the second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error (negative) and an empty result both give an empty string.
    if (length <= 0) return {};
    // The extra byte takes the terminating zero, which resize then drops: "abc" needs 4 bytes and
    // keeps 3.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

void cprintf(Host& host, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    host.platform.consoleWrite(formatText(format, args));
    va_end(args);
}

void cputs(Host& host, const char* text) { host.platform.consoleWrite(text); }

void cflush(Host& host) { host.platform.consoleFlush(); }

void ceprintf(Host& host, const char* format, ...) {
    // Console text written earlier is flushed first so that it comes out ahead of the error.
    host.platform.consoleFlush();
    std::va_list args;
    va_start(args, format);
    const std::string text = formatText(format, args);
    va_end(args);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void dprintf(Host& host, const char* format, ...) {
    if (!host.debugMode) return;
    std::va_list args;
    va_start(args, format);
    host.platform.consoleWrite(formatText(format, args));
    va_end(args);
    host.platform.consoleFlush();
}

}  // namespace vorlex
