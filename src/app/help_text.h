// The texts of the executables' own --help and --version: every command of both paths as the
// program knows them. The program's own usage texts (printhelp, display_usage) stay as they are.
#pragma once

#include <string>

namespace vorlex {

// The commands and options of the program, both paths, for an executable's --help.
std::string programCommandsHelp();

// "NAME 1.5 (commit C)": the program's version and the commit it was built from.
std::string versionLine(const std::string& executableName);

}  // namespace vorlex
