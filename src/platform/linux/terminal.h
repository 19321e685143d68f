// The keyboard and the screen of the PC, on a terminal or on plain files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlex::linuxhw {

// Keys, one byte each. On a terminal each key is taken as it is pressed, without echo and
// without waiting for Enter; the terminal's settings are restored after every read. Any
// other input (a pipe, a file) is read as it comes.
class KeyReader {
public:
    explicit KeyReader(int fd);

    // The next key; nothing once the input has ended.
    std::optional<unsigned char> next();
    // Whether a key can be read now without waiting.
    bool waiting();

private:
    std::optional<unsigned char> take(bool wait);

    int fd_;
    bool terminal_;
    std::optional<unsigned char> peeked_;
    bool ended_ = false;
};

// The screen: text as it comes, and characters with a PC text attribute at the cursor. On a
// terminal the attribute becomes the terminal's own colours and the cursor is moved with
// its control sequences; elsewhere characters are written plain.
class ConsoleOutput {
public:
    // colours: whether fd is a terminal that understands colour and cursor sequences.
    ConsoleOutput(int fd, bool colours);
    ~ConsoleOutput();

    void write(std::string_view text);
    void flush();
    // Writes c with attribute at the cursor and leaves the cursor where it was.
    void writeCharWithAttribute(char c, std::uint8_t attribute);
    void cursor(std::uint8_t& row, std::uint8_t& column) const;
    void setCursor(std::uint8_t row, std::uint8_t column);

private:
    void placeCursor();
    void emit(std::string_view text);
    void advance(std::string_view text);

    int fd_;
    bool colours_;
    std::string pending_;
    // Where the next character lands on the terminal, and where the program's cursor is.
    unsigned row_ = 0, column_ = 0;
    unsigned cursorRow_ = 0, cursorColumn_ = 0;
};

// The control sequence that selects a PC text attribute (foreground in bits 0-3, background
// in bits 4-6, blink in bit 7) on a terminal.
std::string attributeSequence(std::uint8_t attribute);
inline constexpr std::string_view kResetAttributes = "\x1b[0m";

}  // namespace vorlex::linuxhw
