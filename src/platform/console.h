// The one console sink: every message of the program goes through cprintf or cputs, debug
// lines through dprintf (printed only after "-d").
#pragma once

namespace vorlex {

struct Run;

void cprintf(Run& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
void cputs(Run& run, const char* text);
void cflush(Run& run);
void dprintf(Run& run, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vorlex
