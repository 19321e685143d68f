// The seeds a target's corpus keeps: a listing in the repository (kept/TARGET.seeds) names
// them among the candidates the tests give, so that the replays run only the inputs that
// add coverage, and every input that once showed a fault.
//
// A listing holds one seed a line, "NAME [CHOOSER] [regression] [optional]": CHOOSER is the
// first byte of the input (0xNN) on the targets whose input begins with one, "regression"
// marks an input kept for a fault it showed, "optional" one taken from an installed package
// where there is one. Blank lines and lines beginning with '#' are notes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "seed_sources.h"

namespace vorlex::fuzz {

struct KeptSeed {
    std::string name;
    std::optional<std::uint8_t> chooser;
    bool regression = false;
    bool optional = false;
};

// Throws std::runtime_error naming origin and the line on a line of any other form.
std::vector<KeptSeed> parseKeptSeeds(const std::string& text, const std::string& origin);

// Every candidate of a target, one line each in the listing's form, in name order.
std::string candidateListing(const TargetSeeds& seeds);

// The corpus a listing keeps of a target's candidates, each seed under its name (behind its
// own chooser). An optional seed that could not be built here is left out. Throws
// std::runtime_error on a seed listed twice or that the tests no longer give, a chooser
// missing or given where the input has none, and on a regression input the listing leaves out.
SeedSet keptCorpus(const std::string& target, const TargetSeeds& seeds, const std::vector<KeptSeed>& kept);

}  // namespace vorlex::fuzz
