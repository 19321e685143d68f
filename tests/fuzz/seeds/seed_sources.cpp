/*
 * Collects seed material from the end-to-end cases. The constructor runs the chosen cases' fixture
 * commands once and holds the resulting files in memory, while caseFiles and repositoryText read
 * from the source tree at each call. The onlyCases filter therefore limits the built fixtures but
 * not what caseFiles returns.
 */
#include "seed_sources.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "e2e_case.h"
#include "fixture_commands.h"

namespace fs = std::filesystem;

namespace vorlex::fuzz {
namespace {

using test::readText;
// Builds a case's fixtures in a scratch directory of its own (other builds may be making
// seeds at the same time) and keeps what they made.
void buildFixtures(const fs::path& caseDir, SeedSet& into) {
    // mkdtemp overwrites the six X's in place, so pattern holds the real directory name
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "vorlex-seeds-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    const fs::path scratch = pattern;
    std::istringstream lines(readText(caseDir / "fixtures"));
    for (std::string line; std::getline(lines, line);) test::runFixtureLine(line, scratch);
    // Only files at the top of the scratch directory are kept. A file card.rom built by the case
    // flash gets the key "flash.card.rom".
    for (const auto& entry : fs::directory_iterator(scratch))
        if (entry.is_regular_file())
            into[caseDir.filename().string() + "." + entry.path().filename().string()] = test::readFile(entry.path());
    fs::remove_all(scratch);
}

}  // namespace

test::Bytes bytesOf(const std::string& text) { return test::Bytes(text.begin(), text.end()); }

// An absent onlyCases builds every case, whereas an empty set builds none. Case names are checked
// before the filter, so a name with a '.' throws even when that case was not asked for.
SeedSources::SeedSources(const fs::path& sourceDir, const std::optional<std::set<std::string>>& onlyCases)
    : source_(sourceDir), cases_(sourceDir / "tests" / "e2e" / "cases") {
    if (!fs::is_directory(cases_)) throw std::runtime_error("no end-to-end cases in " + cases_.string());
    for (const auto& entry : fs::directory_iterator(cases_)) {
        const std::string name = entry.path().filename().string();
        // The seed names of fixture files would not say which case they came from.
        if (name.find('.') != std::string::npos) throw std::runtime_error("the end-to-end case name " + name + " holds a '.'");
        if (onlyCases && !onlyCases->count(name)) continue;
        if (entry.is_directory() && fs::exists(entry.path() / "fixtures")) buildFixtures(entry.path(), fixtureFiles_);
    }
}

SeedSet SeedSources::caseFiles(const std::string& fileName) const {
    SeedSet seeds;
    for (const auto& entry : fs::directory_iterator(cases_)) {
        if (!entry.is_directory()) continue;
        const auto file = test::caseInputFile(entry.path(), fileName);
        // A case without the file is left out rather than given an empty seed.
        if (file && fs::is_regular_file(*file)) seeds[entry.path().filename().string()] = bytesOf(readText(*file));
    }
    return seeds;
}

std::string SeedSources::repositoryText(const std::string& path) const {
    if (!fs::is_regular_file(source_ / path)) throw std::runtime_error("no file " + (source_ / path).string());
    return readText(source_ / path);
}

}  // namespace vorlex::fuzz
