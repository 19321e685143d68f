#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/run.h"

namespace vorlex {
namespace {

std::string formatText(const char* format, std::va_list args) {
    std::va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

void cprintf(Run& run, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    run.platform.consoleWrite(formatText(format, args));
    va_end(args);
}

void cputs(Run& run, const char* text) { run.platform.consoleWrite(text); }

void cflush(Run& run) { run.platform.consoleFlush(); }

void dprintf(Run& run, const char* format, ...) {
    if (!run.app.debugMode) return;
    std::va_list args;
    va_start(args, format);
    run.platform.consoleWrite(formatText(format, args));
    va_end(args);
    run.platform.consoleFlush();
}

void ceprintf(Run& run, const char* format, ...) {
    run.platform.consoleFlush();
    std::va_list args;
    va_start(args, format);
    const std::string text = formatText(format, args);
    va_end(args);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace vorlex
