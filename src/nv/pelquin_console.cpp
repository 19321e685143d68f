// The NVIDIA path's console print, speaker tones and texts.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/run.h"
#include "nv/pelquin.h"
#include "platform/console.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

// Blocks for the whole duration; the closing call with 0 ends the tone.
void tone(Run& run, DWORD duration_msecs) {
    run.platform.speakerTone(kBeepHertz);
    delay(run, duration_msecs);
    run.platform.speakerTone(0);
}

}  // namespace

WORD PELQUIN_PRINTF(Run& run, const char* msg, ...) {
    // The text is printed whole however long it is (a long file name in a message makes it
    // longer than a screen line).
    std::va_list args;
    va_start(args, msg);
    std::va_list copy;
    va_copy(copy, args);
    // The first pass only measures. It works on a copy because vsnprintf consumes its argument
    // list, and the second pass still needs args.
    const int length = std::vsnprintf(nullptr, 0, msg, copy);
    va_end(copy);
    std::string text;
    // An empty text or a formatting error (negative length) leaves text empty, and the result is
    // 0.
    if (length > 0) {
        // The extra byte holds the terminating zero: a text of 3 characters needs 4, and the later
        // resize drops it again.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), msg, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    cputs(run, text.c_str());
    return static_cast<WORD>(text.size());
}

void beep(Run& run, DWORD duration_msecs) { tone(run, duration_msecs); }

void beep_progress(Run& run, DWORD duration_msecs) { tone(run, duration_msecs); }

// The gap follows the last tone too, so two 10 ms tones with 300 ms gaps hold the caller for about
// 620 ms.
void multibeep_err(Run& run, WORD numbeeps, DWORD duration_msecs, DWORD separation_msecs) {
    for (WORD i = 0; i < numbeeps; ++i) {
        tone(run, duration_msecs);
        delay(run, separation_msecs);
    }
}

void user_signal([[maybe_unused]] Run& run, [[maybe_unused]] TX_USERSIGNAL sig) {}

void display_warning(Run& run) {
    PELQUIN_PRINTF(run, "The attached monitor may flicker\n");
    PELQUIN_PRINTF(run, "as the PROM pins are enabled and disabled!\n");
    PELQUIN_PRINTF(run, "\n");
}

// pelquin calls this before mapNV and then returns, so asking for help leaves the card untouched.
void display_usage(Run& run) {
    cputs(run, "\nExample of use: VRX13 -p BIOS.ROM\n");
    cputs(run, " -p <filename>  Flash the ROM using <filename>, then do compare and checksum.\n");
    cputs(run, " -s <filename>  Read ROM and save to <filename>.\n");
    cputs(run, " -v            Display VGA card model name and BIOS version.\n");
    cputs(run, " -c            Display ROM check sum.\n");
}

}  // namespace vorlex
