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
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e_case.h"
#include "kept_seeds.h"
#include "seed_directory.h"
#include "seed_sources.h"

namespace fs = std::filesystem;
using namespace vorlex::fuzz;

namespace {

// The listings of kept seeds, by target.
std::map<std::string, std::vector<KeptSeed>> readListings(const fs::path& source) {
    std::map<std::string, std::vector<KeptSeed>> listings;
    for (const auto& entry : fs::directory_iterator(source / "tests" / "fuzz" / "seeds" / "kept"))
        if (entry.path().extension() == ".seeds")
            listings[entry.path().stem().string()] = parseKeptSeeds(vorlex::test::readText(entry.path()), entry.path().string());
    return listings;
}

// The cases whose fixtures the kept seeds may come from: a fixture file's seed is named
// "CASE.FILE".
std::set<std::string> casesOf(const std::map<std::string, std::vector<KeptSeed>>& listings) {
    std::set<std::string> cases;
    for (const auto& [target, kept] : listings)
        for (const KeptSeed& seed : kept) cases.insert(seed.name.substr(0, seed.name.find('.')));
    return cases;
}

int writeCorpus(const fs::path& out, const fs::path& source, bool all) {
    const auto listings = all ? std::map<std::string, std::vector<KeptSeed>>{} : readListings(source);
    const SeedSources sources(source, all ? std::nullopt : std::optional(casesOf(listings)));
    const auto targets = seedsByTarget(sources);
    for (const auto& [target, kept] : listings)
        if (!targets.count(target)) throw std::runtime_error("kept/" + target + ".seeds lists the seeds of no target");
    fs::create_directories(out);
    int written = 0;
    for (const auto& [target, seeds] : targets) {
        SeedSet corpus = seeds.candidates;
        if (all) {
            writeTextFile(out / (target + ".seeds"), candidateListing(seeds));
        } else {
            const auto listing = listings.find(target);
            if (listing == listings.end()) throw std::runtime_error("no listing kept/" + target + ".seeds of the seeds target " + target + " keeps");
            corpus = keptCorpus(target, seeds, listing->second);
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
