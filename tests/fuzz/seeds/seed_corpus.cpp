// Writes the seed corpus of every fuzz target from the texts and binary fixtures of the
// tests, built here rather than kept as binaries in the repository.
//
// usage: vorlex_fuzz_seeds OUT_DIR SOURCE_DIR
//   writes OUT_DIR/TARGET/SEED for every seed that SOURCE_DIR/tests/fuzz/seeds/kept/TARGET.seeds
//   keeps; SOURCE_DIR is the repository, whose end-to-end cases give the candidates.
// usage: vorlex_fuzz_seeds --all OUT_DIR SOURCE_DIR
//   writes every candidate instead, and OUT_DIR/TARGET.seeds listing them all, the input of
//   the coverage merge that chooses what a listing keeps (minimise_seeds.sh).
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "e2e_case.h"
#include "kept_seeds.h"
#include "seed_directory.h"
#include "seed_sources.h"

namespace fs = std::filesystem;
using namespace vorlex::fuzz;

namespace {

int writeCorpus(const fs::path& out, const fs::path& source, bool all) {
    const SeedSources sources(source);
    fs::create_directories(out);
    int written = 0;
    for (const auto& [target, seeds] : seedsByTarget(sources)) {
        SeedSet corpus = seeds.candidates;
        if (all) {
            writeTextFile(out / (target + ".seeds"), candidateListing(seeds));
        } else {
            const fs::path listing = source / "tests" / "fuzz" / "seeds" / "kept" / (target + ".seeds");
            if (!fs::is_regular_file(listing)) throw std::runtime_error("no listing " + listing.string() + " of the seeds target " + target + " keeps");
            corpus = keptCorpus(target, seeds, parseKeptSeeds(vorlex::test::readText(listing), listing.string()));
        }
        if (corpus.empty()) throw std::runtime_error("target " + target + " has no seeds");
        writeSeedDirectory(out / target, corpus);
        written += static_cast<int>(corpus.size());
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    const bool all = argc == 4 && std::strcmp(argv[1], "--all") == 0;
    if (argc != 3 && !all) {
        std::fprintf(stderr, "usage: vorlex_fuzz_seeds [--all] OUT_DIR SOURCE_DIR\n");
        return 2;
    }
    const fs::path out = argv[all ? 2 : 1];
    try {
        const int written = writeCorpus(out, argv[all ? 3 : 2], all);
        std::printf("vorlex_fuzz_seeds: %d seeds written to %s\n", written, out.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorlex_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
