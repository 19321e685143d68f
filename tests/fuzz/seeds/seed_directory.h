// A target's corpus directory as the replay and the engine read it.
#pragma once

#include <filesystem>
#include <string>

#include "seed_sources.h"

namespace vorlex::fuzz {

// Makes dir hold exactly the seeds, one file each under its name: whatever it held before
// goes, so that a seed no longer kept is not replayed. Throws std::runtime_error when a file
// cannot be written.
void writeSeedDirectory(const std::filesystem::path& dir, const SeedSet& seeds);

void writeTextFile(const std::filesystem::path& path, const std::string& text);

}  // namespace vorlex::fuzz
