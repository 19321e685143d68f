#include "app/file_problem.h"

#include <cerrno>
#include <cstring>

#include "app/run.h"
#include "platform/console.h"

namespace vorlex {
namespace {

// A failure that left no error number still failed; it is reported as an input/output error.
const char* reason(int error) { return std::strerror(error != 0 ? error : EIO); }

}  // namespace

void explainOpenFailure(Run& run, const char* path, int error) {
    ceprintf(run, "vorlex: \"%s\" could not be opened: %s.\n", path, reason(error));
}

void explainShortRead(Run& run, const char* path, bool streamError, int error, std::size_t got,
                      std::size_t wanted) {
    if (streamError)
        ceprintf(run, "vorlex: \"%s\" could not be read: %s.\n", path, reason(error));
    else
        ceprintf(run, "vorlex: \"%s\" ended after %zu of the %zu bytes wanted.\n", path, got, wanted);
}

void explainWriteFailure(Run& run, const char* path, int error) {
    ceprintf(run, "vorlex: \"%s\" could not be written: %s.\n", path, reason(error));
}

}  // namespace vorlex
