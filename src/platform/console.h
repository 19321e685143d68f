// The one console sink: every message of the program goes through cprintf or cputs, debug
// lines through dprintf (printed only after "-d"). ceprintf writes to standard error, for the
// lines that explain a failure beyond the program's own messages; standard output is flushed
// first, so that on one terminal the line follows the message it explains.
#pragma once

namespace vorlex {

struct Run;

void cprintf(Run& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
void cputs(Run& run, const char* text);
void cflush(Run& run);
void ceprintf(Run& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
void dprintf(Run& run, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vorlex
