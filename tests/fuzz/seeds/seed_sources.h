// The seeds of each fuzz target, gathered from the repository's tests and built with the
// image builder of the test support code.
#pragma once

#include <filesystem>
#include <map>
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
    explicit SeedSources(const std::filesystem::path& sourceDir);

    // The named file of every case that has one (its own or the shared one it refers to), keyed "CASE".
    SeedSet caseFiles(const std::string& fileName) const;
    // Every file the fixtures of the cases build, keyed "CASE.FILE".
    const SeedSet& fixtureFiles() const { return fixtureFiles_; }
    // The text of a file of the repository (a path relative to its top).
    std::string repositoryText(const std::string& path) const;

private:
    std::filesystem::path source_;
    std::filesystem::path cases_;
    SeedSet fixtureFiles_;
};

// Target name (the name of its source file) -> its seeds.
std::map<std::string, SeedSet> seedsByTarget(const SeedSources& sources);

test::Bytes bytesOf(const std::string& text);

}  // namespace vorlex::fuzz
