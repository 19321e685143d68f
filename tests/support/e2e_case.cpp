#include "e2e_case.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fixture_commands.h"

namespace fs = std::filesystem;

namespace vorlex::test {
namespace {

const char* const kDescriptionFiles[] = {"args", "sim-args", "fixtures", "expected-stdout", "expected-status",
                                         "expected-trace", "expected-files", "expected-stderr", "timeout"};

// A reference file of a case, the folder of shared files beside the cases' folder that it
// names one of, and the name the named file gets in the scratch copy.
struct SharedFileKind {
    const char* reference;
    const char* folder;
    const char* extension;
    const char* copiedAs;
};

const SharedFileKind kSharedFiles[] = {
    {"config", "configs", ".cfg", "quendrix.cfg"},
    {"machine", "machines", ".json", "machine.json"},
};

// Compares whole names, including the reference names "config" and "machine".
bool describesTheCase(const std::string& name) {
    for (const char* f : kDescriptionFiles)
        if (name == f) return true;
    for (const SharedFileKind& kind : kSharedFiles)
        if (name == kind.reference) return true;
    return false;
}

// The case directory without a trailing separator, so that its parent is the cases' folder.
fs::path normalCaseDir(const fs::path& caseDir) {
    // A path such as "cases/foo/" has an empty file name after normalizing; its parent is then
    // "cases/foo", without the separator.
    fs::path dir = fs::absolute(caseDir).lexically_normal();
    if (dir.filename().empty()) dir = dir.parent_path();
    return dir;
}

// The shared file a reference names: its first line is the name, without folder or extension.
fs::path sharedFile(const fs::path& caseDir, const SharedFileKind& kind) {
    const fs::path reference = caseDir / kind.reference;
    const std::vector<std::string> text = lines(readText(reference));
    const std::string name = text.empty() ? std::string() : text.front();
    // Rejecting a slash or a leading dot keeps the name inside the shared folder. A missing or
    // empty reference file also ends here, since it reads as no lines.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
        throw std::runtime_error(reference.string() + ": \"" + name + "\" is not the name of a shared file");
    // From e2e/cases/foo, two steps up lead to e2e, where the shared folders are.
    const fs::path file = normalCaseDir(caseDir).parent_path().parent_path() / kind.folder / (name + kind.extension);
    if (!fs::is_regular_file(file))
        throw std::runtime_error(reference.string() + ": there is no " + file.string());
    // symlink_status does not follow links, so a dangling link also counts as a file of the case.
    if (fs::exists(fs::symlink_status(caseDir / kind.copiedAs)))
        throw std::runtime_error(caseDir.string() + ": has both " + kind.copiedAs + " and the reference " +
                                 kind.reference);
    return file;
}

}  // namespace

// A file that cannot be opened gives an empty string, not an error.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

std::optional<fs::path> caseInputFile(const fs::path& caseDir, const std::string& fileName) {
    // References come before the case's own file, so that a case with both reaches the check in
    // sharedFile and throws.
    for (const SharedFileKind& kind : kSharedFiles)
        if (fileName == kind.copiedAs && fs::exists(fs::symlink_status(caseDir / kind.reference)))
            return sharedFile(caseDir, kind);
    const fs::path own = caseDir / fileName;
    if (describesTheCase(fileName) || !fs::exists(fs::symlink_status(own))) return std::nullopt;
    return own;
}

// The scratch directory must exist and hold none of the names to be copied, since the copies do
// not overwrite files. A failure partway leaves what was copied so far.
void prepareCaseScratch(const fs::path& caseDir, const fs::path& scratch) {
    for (const auto& entry : fs::directory_iterator(caseDir)) {
        const std::string name = entry.path().filename().string();
        if (!describesTheCase(name))
            fs::copy(entry.path(), scratch / name, fs::copy_options::recursive);
    }
    for (const SharedFileKind& kind : kSharedFiles)
        if (fs::exists(fs::symlink_status(caseDir / kind.reference)))
            fs::copy_file(sharedFile(caseDir, kind), scratch / kind.copiedAs);
    if (fs::exists(caseDir / "fixtures"))
        for (const auto& line : lines(readText(caseDir / "fixtures"))) runFixtureLine(line, scratch);
}

}  // namespace vorlex::test
