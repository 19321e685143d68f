#include "e2e_case.h"

#include <fstream>
#include <sstream>

#include "fixture_commands.h"

namespace vorlex::test {
namespace {

const char* const kDescriptionFiles[] = {"args", "sim-args", "fixtures", "expected-stdout", "expected-status",
                                         "expected-trace", "expected-files", "expected-stderr"};

bool describesTheCase(const std::string& name) {
    for (const char* f : kDescriptionFiles)
        if (name == f) return true;
    return false;
}

}  // namespace

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

void prepareCaseScratch(const std::filesystem::path& caseDir, const std::filesystem::path& scratch) {
    for (const auto& entry : std::filesystem::directory_iterator(caseDir)) {
        const std::string name = entry.path().filename().string();
        if (!describesTheCase(name))
            std::filesystem::copy(entry.path(), scratch / name, std::filesystem::copy_options::recursive);
    }
    if (std::filesystem::exists(caseDir / "fixtures"))
        for (const auto& line : lines(readText(caseDir / "fixtures"))) runFixtureLine(line, scratch);
}

}  // namespace vorlex::test
