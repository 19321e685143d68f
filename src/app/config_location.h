// Where the configuration file is looked for: the current directory first, then the copy an
// installed tree holds beside the executable (its ../share/vorlex/quendrix.cfg), so that an
// installed program works wherever it was installed.
#pragma once

#include <cstdio>
#include <string>

#include "app/safe_write.h"

namespace vorlex {

// The installed configuration file for the executable at executablePath, or nothing when
// there is none (an executable in the build tree has none).
std::string installedConfigurationFor(const std::string& executablePath);

// The installed configuration file of the running executable, or nothing.
std::string installedConfiguration();

// Opens a configuration file for reading: only a regular file (or a link to one), never a
// FIFO, device or directory planted under its name. Nothing when it cannot be opened, with
// kind saying what stands there when that is not a regular file, and error the system's
// reason when nothing could be opened.
std::FILE* openConfigurationFile(const char* path, FileKind& kind, int& error);

}  // namespace vorlex
