#include "platform/linux/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vorlex::linuxhw {
namespace {

// The PC's colour numbers (blue is 1, red 4) in the terminal's order (red is 1, blue 4).
constexpr int kTerminalColourOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint8_t kForegroundMask = 0x07;
constexpr std::uint8_t kIntensityBit = 0x08;
constexpr unsigned kBackgroundShift = 4;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr int kForegroundBase = 30;
constexpr int kBrightForegroundBase = 90;
constexpr int kBackgroundBase = 40;
constexpr int kDefaultBackground = 49;
constexpr int kBlink = 5;
// A PC text screen has 25 rows; output at the bottom scrolls and stays on the last one.
constexpr unsigned kLastRow = 24;
constexpr unsigned kLastTrackedColumn = 255;

// Switches a terminal to one key at a time, without echo, and back when it goes.
class KeyMode {
public:
    KeyMode(int fd, bool wait) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = wait ? 1 : 0;
        raw.c_cc[VTIME] = 0;
        active_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
    }
    ~KeyMode() {
        if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
    }
    KeyMode(const KeyMode&) = delete;
    KeyMode& operator=(const KeyMode&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

}  // namespace

KeyReader::KeyReader(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {}

std::optional<unsigned char> KeyReader::take(bool wait) {
    std::optional<KeyMode> mode;
    if (terminal_) mode.emplace(fd_, wait);
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = ::read(fd_, &byte, 1);
        if (got == 1) return byte;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return std::nullopt;
        // On a terminal without waiting, nothing read only means no key yet.
        if (got == 0 && terminal_ && !wait) return std::nullopt;
        ended_ = true;
        return std::nullopt;
    }
}

std::optional<unsigned char> KeyReader::next() {
    if (peeked_) {
        const unsigned char key = *peeked_;
        peeked_.reset();
        return key;
    }
    if (ended_) return std::nullopt;
    return take(true);
}

bool KeyReader::waiting() {
    if (peeked_) return true;
    if (ended_) return false;
    if (!terminal_) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0) return false;
    }
    peeked_ = take(false);
    return peeked_.has_value();
}

std::string attributeSequence(std::uint8_t attribute) {
    const std::uint8_t foreground = attribute & kForegroundMask;
    const std::uint8_t background = (attribute >> kBackgroundShift) & kForegroundMask;
    // Each parameter appended on its own: no temporary strings joined to literals.
    std::string sequence = "\x1b[0";
    const auto parameter = [&sequence](int value) {
        sequence += ';';
        sequence += std::to_string(value);
    };
    if (attribute & kBlinkBit) parameter(kBlink);
    const int base = (attribute & kIntensityBit) ? kBrightForegroundBase : kForegroundBase;
    parameter(base + kTerminalColourOfPc[foreground]);
    // A black background is the terminal's own, so the text reads on light themes too.
    const int back = background == 0 ? kDefaultBackground
                                     : kBackgroundBase + kTerminalColourOfPc[background];
    parameter(back);
    sequence += 'm';
    return sequence;
}

ConsoleOutput::ConsoleOutput(int fd, bool colours) : fd_(fd), colours_(colours) {}

ConsoleOutput::~ConsoleOutput() { flush(); }

void ConsoleOutput::advance(std::string_view text) {
    for (const char c : text) {
        if (c == '\n') {
            row_ = std::min(row_ + 1, kLastRow);
            column_ = 0;
        } else if (c == '\r') {
            column_ = 0;
        } else if (c == '\b') {
            if (column_ > 0) --column_;
        } else {
            column_ = std::min(column_ + 1, kLastTrackedColumn);
        }
    }
}

void ConsoleOutput::emit(std::string_view text) {
    pending_ += text;
    // A terminal shows the text as it is written, as the PC's screen would.
    if (colours_) flush();
}

void ConsoleOutput::placeCursor() {
    if (cursorRow_ == row_ && cursorColumn_ == column_) return;
    if (colours_) {
        std::string moves;
        if (cursorRow_ < row_) moves += "\x1b[" + std::to_string(row_ - cursorRow_) + "A";
        if (cursorRow_ > row_) moves += "\x1b[" + std::to_string(cursorRow_ - row_) + "B";
        if (cursorColumn_ < column_) moves += "\x1b[" + std::to_string(column_ - cursorColumn_) + "D";
        if (cursorColumn_ > column_) moves += "\x1b[" + std::to_string(cursorColumn_ - column_) + "C";
        pending_ += moves;
    }
    // Plain output cannot move back: it goes on where it stands.
    row_ = cursorRow_;
    column_ = cursorColumn_;
}

void ConsoleOutput::write(std::string_view text) {
    placeCursor();
    advance(text);
    cursorRow_ = row_;
    cursorColumn_ = column_;
    emit(text);
}

void ConsoleOutput::writeCharWithAttribute(char c, std::uint8_t attribute) {
    placeCursor();
    const std::string_view one(&c, 1);
    advance(one);
    if (colours_) emit(attributeSequence(attribute) + std::string(one) + std::string(kResetAttributes));
    else emit(one);
    // The cursor stays on the character; the terminal's has moved past it.
}

void ConsoleOutput::cursor(std::uint8_t& row, std::uint8_t& column) const {
    row = static_cast<std::uint8_t>(cursorRow_);
    column = static_cast<std::uint8_t>(cursorColumn_);
}

void ConsoleOutput::setCursor(std::uint8_t row, std::uint8_t column) {
    cursorRow_ = row;
    cursorColumn_ = column;
}

void ConsoleOutput::flush() {
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t wrote = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        // Output that cannot be written (a closed pipe) is lost; the run goes on.
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    pending_.clear();
}

}  // namespace vorlex::linuxhw
