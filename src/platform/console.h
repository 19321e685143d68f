// The one console sink: every message of the program goes through cprintf or cputs, debug
// lines through dprintf (printed only after "-d"), and lines that are not part of the
// program's own output (why a run did less than it was asked) through ceprintf.
#pragma once

namespace vorlex {

struct Run;

void cprintf(Run& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
void cputs(Run& run, const char* text);
void cflush(Run& run);
void dprintf(Run& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
// To standard error, after the console's output so far has been flushed, so that on a
// terminal the line stands after what the program printed before it.
void ceprintf(Run& run, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vorlex
