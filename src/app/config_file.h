// The reader of "quendrix.cfg": ASIC and parallel ROM definitions.
#pragma once

#include <cstdio>

namespace vorlex {

struct Run;

// Reads the file from its current position to its end (at most its first MiB: a file without
// end is not read forever) into the run's configuration tables (which must have room for 64
// ASICs and 256 ROMs, with both counts 0).
void readconfig(Run& run, FILE* file);
// Reads the next word into linebuf; its length, or -1 at end of file.
int nextword(Run& run, FILE* file);
// Skips input up to and including the next line end.
void nextline(FILE* file);

}  // namespace vorlex
