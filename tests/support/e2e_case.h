// An end-to-end case directory: the files that describe the case, and its scratch copy with
// the fixtures built, shared by the case runner and the in-process measurements.
//
// A case's configuration and machine file are either its own (quendrix.cfg, machine.json) or
// one of the shared ones, named by a one-line file: "config" holds NAME of
// tests/e2e/configs/NAME.cfg, "machine" NAME of tests/e2e/machines/NAME.json. The scratch copy
// holds the named file under the usual name, so a run cannot tell the two apart.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlex::test {

std::string readText(const std::filesystem::path& path);
std::vector<std::string> lines(const std::string& text);

// The file that the case's scratch copy holds as fileName ("quendrix.cfg", "machine.json" or
// any other file of the case): the case's own, or the shared file its reference names;
// nothing when the case has neither. Throws std::runtime_error on a reference that names no
// shared file, or on a case that has both the file and a reference to one.
std::optional<std::filesystem::path> caseInputFile(const std::filesystem::path& caseDir, const std::string& fileName);

// Copies the case's machine files (everything but the files that describe the case; the keys
// go along, as the run reads them there), with the shared files its references name, into
// scratch, then runs its fixture commands. Throws std::runtime_error on a reference that
// cannot be resolved or a fixture that cannot be built.
void prepareCaseScratch(const std::filesystem::path& caseDir, const std::filesystem::path& scratch);

}  // namespace vorlex::test
