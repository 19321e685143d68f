// The seeds of each fuzz target, gathered from the repository's tests and built with the
// image builder of the test support code.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "image_builder.h"

namespace vorlex::fuzz {

// Seed name -> contents.
using SeedSet = std::map<std::string, test::Bytes>;

// What the end-to-end cases of the repository hold: each case's text files and the binary
// files its fixture commands build.
class SeedSources {
public:
    // Builds the fixtures of every case, or of the cases named in onlyCases (a corpus of
    // kept seeds needs only the cases its seeds come from).
    explicit SeedSources(const std::filesystem::path& sourceDir,
                         const std::optional<std::set<std::string>>& onlyCases = std::nullopt);

    // The named file of every case that has one (its own or the shared one it refers to), keyed "CASE".
    SeedSet caseFiles(const std::string& fileName) const;
    // Every file the fixtures of the cases build, keyed "CASE.FILE" (case names hold no '.').
    const SeedSet& fixtureFiles() const { return fixtureFiles_; }
    // The text of a file of the repository (a path relative to its top).
    std::string repositoryText(const std::string& path) const;

private:
    std::filesystem::path source_;
    std::filesystem::path cases_;
    SeedSet fixtureFiles_;
};

// What the tests give one target: every seed it could start from (a corpus made of all of
// them is the one a coverage merge reduces), and which of them must stay whatever the
// merge says.
struct TargetSeeds {
    SeedSet candidates;
    // Each input begins with a byte that chooses the target's machine or command, and the
    // candidates take the choices in turn; a kept seed names its own.
    bool chooserFirst = false;
    // Inputs that once showed a fault: kept under their names.
    std::set<std::string> regressions;
    // Taken from installed packages when they are there: kept only where they can be built.
    std::set<std::string> optional;
};

// Target name (the name of its source file) -> its seeds.
std::map<std::string, TargetSeeds> seedsByTarget(const SeedSources& sources);

test::Bytes bytesOf(const std::string& text);

}  // namespace vorlex::fuzz
