// The one console sink: every message of the program goes through cprintf or cputs, debug
// lines through dprintf (printed only after "-d"). ceprintf writes to standard error, for the
// lines that explain a failure beyond the program's own messages; standard output is flushed
// first, so that on one terminal the line follows the message it explains.
#pragma once

namespace vorlex {

struct Host;

void cprintf(Host& host, const char* format, ...) __attribute__((format(printf, 2, 3)));
void cputs(Host& host, const char* text);
void cflush(Host& host);
void ceprintf(Host& host, const char* format, ...) __attribute__((format(printf, 2, 3)));
void dprintf(Host& host, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vorlex
