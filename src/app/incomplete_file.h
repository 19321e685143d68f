// A saved file that could not be written completely is never left looking like a good copy
// of the ROM: it is removed, and the user is told in one line.
#pragma once

namespace vorlex {

struct Run;

// Removes the file (closed already) and says that it was removed, or that it could not be
// and must not be used.
void removeIncompleteFile(Run& run, const char* fileName);

}  // namespace vorlex
