// Why a file the program reads could not be used: the line on standard error that follows the
// program's own file error text, with the file's name and the system's reason.
#pragma once

#include <cstddef>

namespace vorlex {

struct Run;

// After an open that failed with the system error number error.
void explainOpenFailure(Run& run, const char* path, int error);

// After a read that gave less than was asked (got of wanted bytes): the system's reason when
// the read failed (streamError, with errno as the read left it), else that the file ended.
void explainShortRead(Run& run, const char* path, bool streamError, int error, std::size_t got,
                      std::size_t wanted);

// After a write to the file that failed with the system error number error.
void explainWriteFailure(Run& run, const char* path, int error);

}  // namespace vorlex
