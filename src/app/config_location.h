// Where the configuration file is looked for: the current directory first, then the copy an
// installed tree holds beside the executable (its ../share/vorlex/quendrix.cfg), so that an
// installed program works wherever it was installed.
#pragma once

#include <string>

namespace vorlex {

// The installed configuration file for the executable at executablePath, or nothing when
// there is none (an executable in the build tree has none).
std::string installedConfigurationFor(const std::string& executablePath);

// The installed configuration file of the running executable, or nothing.
std::string installedConfiguration();

}  // namespace vorlex
