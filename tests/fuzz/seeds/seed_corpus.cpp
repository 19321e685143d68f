// Writes the seed corpus of every fuzz target: the texts and binary fixtures of the tests,
// built here rather than kept as binaries in the repository.
//
// usage: vorlex_fuzz_seeds OUT_DIR SOURCE_DIR
//   writes OUT_DIR/TARGET/SEED for every target; SOURCE_DIR is the repository, whose
//   end-to-end cases give their machine files, configuration files and fixtures.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "seed_sources.h"

namespace fs = std::filesystem;
using namespace vorlex::fuzz;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vorlex_fuzz_seeds OUT_DIR SOURCE_DIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    const SeedSources sources(argv[2]);
    int written = 0;
    for (const auto& [target, seeds] : seedsByTarget(sources)) {
        const fs::path dir = out / target;
        fs::create_directories(dir);
        if (seeds.empty()) {
            std::fprintf(stderr, "vorlex_fuzz_seeds: target %s has no seeds\n", target.c_str());
            return 1;
        }
        for (const auto& [name, data] : seeds) {
            std::ofstream file(dir / name, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            if (!file) {
                std::fprintf(stderr, "vorlex_fuzz_seeds: cannot write %s\n", (dir / name).c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("vorlex_fuzz_seeds: %d seeds written to %s\n", written, out.c_str());
    return 0;
}
