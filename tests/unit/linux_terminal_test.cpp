// Keys from a pipe, and the screen with and without the terminal's colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/speaker.h"
#include "platform/linux/terminal.h"

namespace vorlex::linuxhw {
namespace {

// Runs the key reader and the console output over plain pipes, so that input can be fed and output
// compared byte for byte without a terminal. Pipe owns both descriptors and lends the raw numbers
// to the object under test. Where output is compared, the console is destroyed before drain is
// called, because drain closes the write end and then reads up to the end of the data. The speaker
// tests check the tone arithmetic and what happens when no path leads to a console.
struct Pipe {
    Pipe() {
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        closeWrite();
        ::close(fds[0]);
    }
    // Nothing reads while this writes, so the text must fit the pipe's buffer or the call would
    // block.
    void put(std::string_view text) { ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void closeWrite() {
        if (fds[1] >= 0) ::close(fds[1]);
        // Marks the end as closed, so the second call from drain or the destructor does not close
        // a number that may since belong to another file.
        fds[1] = -1;
    }
    std::string drain() {
        // While a write end is open, read would block on an empty pipe and never return the 0 that
        // ends the loop.
        closeWrite();
        std::string text;
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }
    int fds[2] = {-1, -1};
};

TEST(KeyReader, ReadsKeysFromAPipeAndSeesItsEnd) {
    Pipe input;
    KeyReader keys(input.fds[0]);
    // The pipe is open but empty, so this has to answer without blocking.
    EXPECT_FALSE(keys.waiting());
    input.put("y1");
    EXPECT_TRUE(keys.waiting());
    EXPECT_TRUE(keys.waiting());  // asking again keeps the key
    EXPECT_EQ(keys.next(), 'y');
    EXPECT_EQ(keys.next(), '1');
    input.closeWrite();
    // A pipe whose writer has gone polls as ready although it holds no key, so the end of input
    // must be told apart from a waiting key.
    EXPECT_FALSE(keys.waiting());
    EXPECT_FALSE(keys.next());
    EXPECT_FALSE(keys.next());
}

TEST(ConsoleOutput, PlainOutputWritesTheBannerCharactersWithoutSequences) {
    Pipe output;
    {
        ConsoleOutput console(output.fds[1], false);
        console.write("\n   ");
        // The program's banner: a character at the cursor, then the cursor one further.
        for (const char c : std::string("ERROR 0FL01")) {
            console.writeCharWithAttribute(c, 0x8C);
            std::uint8_t row = 0, column = 0;
            console.cursor(row, column);
            // Moves on by the one column the character took up; without a terminal this must add
            // nothing to the output.
            console.setCursor(row, static_cast<std::uint8_t>(column + 1));
        }
        console.write(" : press '1' to continue\n");
        console.flush();
    }
    EXPECT_EQ(output.drain(), "\n   ERROR 0FL01 : press '1' to continue\n");
}

TEST(ConsoleOutput, TracksTheCursorThroughTextAndCharacters) {
    Pipe output;
    ConsoleOutput console(output.fds[1], false);
    // Starting values the text cannot lead to, so the checks fail if cursor leaves them unset.
    std::uint8_t row = 9, column = 9;
    console.write("ab\ncd");
    console.cursor(row, column);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 2);
    console.writeCharWithAttribute('x', 0x0C);
    console.cursor(row, column);
    EXPECT_EQ(column, 2);  // the character is written at the cursor, which stays on it
    console.write("\r");
    console.cursor(row, column);
    EXPECT_EQ(column, 0);
}

TEST(ConsoleOutput, ColoursFollowThePcAttribute) {
    // Bit 7 is blink (5), bits 4 to 6 the background and the low four bits the foreground. The PC
    // numbers red 4 and blue 1, ANSI the other way round: 0x8C has foreground 0xC, light red,
    // hence 91, and 0x1E has background 1, blue, hence 44. Background 0 becomes 49, the terminal's
    // default.
    EXPECT_EQ(attributeSequence(0x8C), "\x1b[0;5;91;49m");  // blinking light red
    EXPECT_EQ(attributeSequence(0x0C), "\x1b[0;91;49m");    // light red
    EXPECT_EQ(attributeSequence(0x07), "\x1b[0;37;49m");    // light grey
    EXPECT_EQ(attributeSequence(0x1E), "\x1b[0;93;44m");    // yellow on blue
}

TEST(ConsoleOutput, OnATerminalTheBannerIsColouredAndNeedsNoCursorMoves) {
    Pipe output;
    {
        ConsoleOutput console(output.fds[1], true);
        console.write("   ");
        console.writeCharWithAttribute('E', 0x8C);
        // Printing 'E' at column 3 has already taken the terminal to column 4, though the tracked
        // cursor stays on the character. Setting it to 4 therefore needs no sequence.
        console.setCursor(0, 4);
        console.writeCharWithAttribute('0', 0x0C);
        console.setCursor(0, 5);
        console.write(" :");
    }
    EXPECT_EQ(output.drain(), "   \x1b[0;5;91;49mE\x1b[0m\x1b[0;91;49m0\x1b[0m :");
}

TEST(ConsoleOutput, OnATerminalACursorSetElsewhereIsMovedTo) {
    Pipe output;
    {
        ConsoleOutput console(output.fds[1], true);
        console.write("abcdef\nxy");
        // Rows count from where this console began writing, not from the top of the screen, so the
        // move has to be relative.
        console.setCursor(0, 4);
        console.write("Z");
        console.setCursor(0, 1);
        console.write("Y");
    }
    // Up one row and right two to (0, 4); then left four to (0, 1).
    EXPECT_EQ(output.drain(), "abcdef\nxy\x1b[1A\x1b[2CZ\x1b[4DY");
}

TEST(Speaker, ThePeriodIsInTicksOfThePcTimer) {
    EXPECT_EQ(toneTimerPeriod(0), 0u);
    // The PC timer runs at about 1193182 ticks a second: 1193182 / 4000 is about 298.3, giving
    // 298.
    EXPECT_EQ(toneTimerPeriod(4000), 298u);
    EXPECT_EQ(toneTimerPeriod(1000), 1193u);
    EXPECT_EQ(toneTimerPeriod(2'000'000), 1u);  // never the 0 that would mean silence
}

TEST(Speaker, WithoutAConsoleTonesAreSilentlySkipped) {
    Pipe notAConsole;
    // This path can be opened but leads to a pipe, while the first does not exist, so both ways of
    // finding no console are tried.
    const std::string path = "/proc/self/fd/" + std::to_string(notAConsole.fds[1]);
    ConsoleSpeaker speaker({"/nonexistent/tty", path});
    EXPECT_FALSE(speaker.available());
    speaker.tone(4000);
    speaker.tone(0);
}

}  // namespace
}  // namespace vorlex::linuxhw
