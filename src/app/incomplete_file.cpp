/*
 * Deletes a partly written file by name and reports the outcome on the console only, so the caller
 * gets no status back.
 */
#include "app/incomplete_file.h"

#include <cstdio>

#include "app/run.h"
#include "platform/console.h"

namespace vorlex {

void removeIncompleteFile(Run& run, const char* fileName) {
    if (std::remove(fileName) == 0)
        cprintf(run, "The incomplete file \"%s\" was removed.\n", fileName);
    else
        cprintf(run, "The incomplete file \"%s\" could not be removed; do not use it.\n", fileName);
}

}  // namespace vorlex
