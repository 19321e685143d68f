/*
 * Draws one status line in place on a file descriptor and redraws it as a flash advances. Reports
 * set the activity and its start time, are thinned out by time, and end in text and draw; clear
 * wipes the line so that other output can follow.
 */
#include "front_end/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace vorlex {
namespace {

constexpr std::uint64_t kMinRedrawUs = 100000;  // at most ten updates a second
constexpr double kMicrosecondsPerSecond = 1e6;
constexpr int kPercent = 100;
// Back to the start of the line, and the rest of the line erased.
constexpr const char* kLineStart = "\r";
constexpr const char* kEraseToEnd = "\033[K";

const char* activityName(FlashActivity activity) {
    return activity == FlashActivity::Erasing ? "Erasing" : "Programming";
}

void writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) return;  // a display that cannot be written is not worth failing a flash
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

ProgressLine::ProgressLine(bool shown, int fd) : shown_(shown), fd_(fd) {}

std::string ProgressLine::text(FlashActivity activity, std::uint32_t done, std::uint32_t total,
                               std::uint64_t elapsedMicroseconds) {
    const double elapsed = static_cast<double>(elapsedMicroseconds) / kMicrosecondsPerSecond;
    // The product is made in 64 bits, as done times 100 would overflow 32 bits above about 42.9
    // million bytes.
    const unsigned percent =
        total == 0 ? 0u : static_cast<unsigned>(static_cast<std::uint64_t>(done) * kPercent / total);
    char line[160];
    int length = std::snprintf(line, sizeof line, "%s: %u of %u bytes (%u%%), %.1f s", activityName(activity), done,
                               total, percent, elapsed);
    // The estimate goes by the rate so far; before the first byte there is none.
    if (done > 0 && done < total && length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        // With 1000 of 4000 bytes done in 2 s, the other 3000 are put at 6.0 s.
        const double left = elapsed * static_cast<double>(total - done) / static_cast<double>(done);
        std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), ", about %.1f s left", left);
    }
    return line;
}

void ProgressLine::report(FlashActivity activity, std::uint32_t done, std::uint32_t total, std::uint64_t now) {
    if (!shown_) return;
    if (activity == FlashActivity::Finished) {
        clear();
        // Storing Finished makes the next flash count as a change, so its clock starts anew.
        activity_ = activity;
        return;
    }
    const bool changed = activity != activity_;
    if (changed) {
        activity_ = activity;
        // Time runs per activity, so the erase does not distort the estimate for programming.
        startUs_ = now;
    }
    const bool last = done >= total;
    // A change of activity, the first drawing and the final count are drawn at once; otherwise
    // 100% might not appear.
    if (!changed && !last && everDrawn_ && now - lastDrawUs_ < kMinRedrawUs) return;
    lastDrawUs_ = now;
    draw(text(activity, done, total, now - startUs_));
}

void ProgressLine::draw(const std::string& text) {
    // Erasing after the text removes the tail of a longer line before it.
    writeAll(fd_, kLineStart + text + kEraseToEnd);
    drawn_ = true;
    // Unlike drawn_, this stays true after clear, so the time limit still holds then.
    everDrawn_ = true;
}

void ProgressLine::clear() {
    if (!drawn_) return;
    writeAll(fd_, std::string(kLineStart) + kEraseToEnd);
    drawn_ = false;
}

}  // namespace vorlex
