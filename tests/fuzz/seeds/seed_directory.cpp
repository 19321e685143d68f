/*
 * Writes byte strings to files unchanged, and rebuilds a directory from a seed set.
 */
#include "seed_directory.h"

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vorlex::fuzz {

void writeTextFile(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Also catches a failed open, since writing to such a stream leaves it failed.
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

void writeSeedDirectory(const fs::path& dir, const SeedSet& seeds) {
    // A missing directory is no error here.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [name, data] : seeds) writeTextFile(dir / name, std::string(data.begin(), data.end()));
}

}  // namespace vorlex::fuzz
