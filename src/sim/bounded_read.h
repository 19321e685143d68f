// Reading the simulator's own input files (machine files, ROM files): only regular files,
// never more than a stated number of bytes, and never waiting on a FIFO.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::sim {

// The outcome of opening a file for reading: an open descriptor, a file that does not exist,
// or the reason it cannot be read ("is not a regular file (a directory)", "cannot be read:
// Permission denied").
struct OpenedFile {
    int fd = -1;
    bool missing = false;
    std::string problem;
};

// What kind of file a mode names, for messages ("a directory", "a FIFO", ...).
std::string fileKind(mode_t mode);

// Opens path (relative to the open directory, or to the current one) for reading without
// blocking (a FIFO opens at once) and refuses every file that is not a regular file. The
// caller closes the descriptor.
OpenedFile openRegularFile(const std::string& path, int directory = AT_FDCWD);

// The same for the file name in the open directory, never through a symbolic link: a link
// there is refused ("is not a regular file (a symbolic link, which is never followed)").
OpenedFile openRegularFileIn(int directory, const std::string& name);

// What an open that failed with the system's error means: a missing file, or why not.
OpenedFile failedOpen(int error);

// Reads fd from its current position until its end or until limit bytes are read; on a read
// error false, with the reason in problem.
bool readAtMost(int fd, std::size_t limit, std::vector<std::uint8_t>& out, std::string& problem);

}  // namespace vorlex::sim
