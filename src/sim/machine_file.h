// Reading machine files: JSON, strictly validated, so a typo is never silently ignored.
#pragma once

#include <stdexcept>
#include <string>

#include "sim/machine_config.h"

namespace vorlex::sim {

// A machine file that cannot be used; the text names the file, the key and the problem.
class MachineFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses machine-file text. fileName names the file in messages; baseDir resolves "rom"
// paths. Throws MachineFileError.
MachineConfig parseMachine(const std::string& text, const std::string& fileName,
                           const std::string& baseDir);
MachineConfig loadMachineFile(const std::string& path);

}  // namespace vorlex::sim
