// Reading machine files: JSON, strictly validated, so a typo is never silently ignored.
#pragma once

#include <stdexcept>
#include <string>

#include "sim/machine_config.h"
#include "sim/machine_file_rom_path.h"

namespace vorlex::sim {

// A machine file that cannot be used; the text names the file, the key and the problem.
class MachineFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RomFileLocks;

// Parses machine-file text. fileName names the file in messages; "rom" paths are walked from
// baseDir (the machine file's directory) without following a symbolic link, and one that
// leaves it is refused unless romPaths allows it. With locks, every ROM file is locked for
// the run before it is read. Throws MachineFileError.
MachineConfig parseMachine(const std::string& text, const std::string& fileName,
                           const std::string& baseDir, RomFileLocks* locks = nullptr,
                           RomPaths romPaths = RomPaths::InsideMachineDirectory);
// Reads the machine file (a regular file of at most 16 MiB) and parses it.
MachineConfig loadMachineFile(const std::string& path, RomFileLocks* locks = nullptr,
                              RomPaths romPaths = RomPaths::InsideMachineDirectory);

}  // namespace vorlex::sim
