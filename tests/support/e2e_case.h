// An end-to-end case directory: the files that describe the case, and its scratch copy with
// the fixtures built, shared by the case runner and the in-process measurements.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorlex::test {

std::string readText(const std::filesystem::path& path);
std::vector<std::string> lines(const std::string& text);

// Copies the case's machine files (everything but the files that describe the case; the keys
// go along, as the run reads them there) into scratch, then runs its fixture commands.
// Throws std::runtime_error on a fixture that cannot be built.
void prepareCaseScratch(const std::filesystem::path& caseDir, const std::filesystem::path& scratch);

}  // namespace vorlex::test
