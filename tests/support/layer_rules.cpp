/*
 * Checks which source folders include which others, by reading the files as text.
 * findLayerViolations walks the files of each rule's layer, and every line that parses as an
 * include is resolved to a place in the tree and then judged by breach(). An empty reason means
 * the include is allowed; otherwise a violation records the file, the line and an explanation. No
 * preprocessing is done, so includes under an inactive #if count as well.
 */
#include "layer_rules.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string_view>

namespace vorlex::test {
namespace fs = std::filesystem;
namespace {

const char* const kSourceExtensions[] = {".h", ".hpp", ".cpp", ".cc", ".inc"};

bool isSourceFile(const fs::path& path) {
    const std::string extension = path.extension().string();
    return std::any_of(std::begin(kSourceExtensions), std::end(kSourceExtensions),
                       [&](const char* e) { return extension == e; });
}

struct IncludeLine {
    bool quoted = false;
    std::string name;
};

// An #include line in either form, blanks allowed before and after the '#'.
std::optional<IncludeLine> parseInclude(const std::string& text) {
    constexpr const char* kBlanks = " \t";
    const std::string_view keyword = "include";
    std::size_t at = text.find_first_not_of(kBlanks);
    if (at == std::string::npos || text[at] != '#') return std::nullopt;
    at = text.find_first_not_of(kBlanks, at + 1);
    // A prefix test only: "#include_next <x>" passes it and is turned away below, because '_' is
    // neither a quote nor '<'. An include that names a macro ends there too.
    if (at == std::string::npos || text.compare(at, keyword.size(), keyword) != 0) return std::nullopt;
    at = text.find_first_not_of(kBlanks, at + keyword.size());
    if (at == std::string::npos || (text[at] != '"' && text[at] != '<')) return std::nullopt;
    const bool quoted = text[at] == '"';
    const std::size_t end = text.find(quoted ? '"' : '>', at + 1);
    if (end == std::string::npos || end == at + 1) return std::nullopt;
    // For '#  include "app/run.h"' this gives quoted = true and the name app/run.h.
    return IncludeLine{quoted, text.substr(at + 1, end - at - 1)};
}

bool inFolder(const std::string& relative, const std::string& folder) {
    // The added slash keeps folder "app" from matching "apple/x.h", and rfind from position 0 can
    // match only at the start.
    return relative.rfind(folder + "/", 0) == 0;
}

// Where an include line leads: the file the compiler would take, or, when the tree has no
// such file, the place its name stands for under src.
struct IncludeTarget {
    bool found = false;
    bool underSrc = false;
    std::string relative;  // to src when underSrc, else to the root
};

IncludeTarget resolve(const fs::path& root, const fs::path& includer, bool quoted, const std::string& name) {
    const fs::path src = root / "src";
    std::vector<fs::path> candidates;
    // A quoted name is tried beside the including file first, and the order decides which file
    // wins when both exist.
    if (quoted) candidates.push_back(includer.parent_path() / name);
    candidates.push_back(src / name);
    IncludeTarget target;
    // Stands when no candidate exists, so a missing "sim/gone.h" is still judged as part of
    // src/sim.
    fs::path place = src / name;
    for (const fs::path& candidate : candidates) {
        if (fs::is_regular_file(candidate)) {
            place = candidate;
            target.found = true;
            break;
        }
    }
    // Folds ".." away, so "../sim/x.h" included from src/app counts as src/sim/x.h and meets the
    // same folder tests. This works on the path text and does not follow symbolic links.
    place = place.lexically_normal();
    const std::string underSrc = place.lexically_relative(src.lexically_normal()).generic_string();
    // A place outside src comes out with leading dots, such as ../tests/a.h, and is then named
    // relative to the root instead.
    target.underSrc = !underSrc.empty() && underSrc.rfind("..", 0) != 0;
    target.relative = target.underSrc ? underSrc : place.lexically_relative(root.lexically_normal()).generic_string();
    return target;
}

// The reason the include breaks the rule, or empty when it keeps it.
std::string breach(const LayerRule& rule, bool quoted, const std::string& name, const IncludeTarget& target) {
    // Prohibitions are tested first, so a folder in both lists is refused.
    for (const std::string& folder : rule.mayNotInclude)
        if (target.underSrc && inFolder(target.relative, folder)) return "src/" + rule.layer + " may not include src/" + folder;
    // An empty list means no restriction, not that nothing is allowed.
    if (rule.mayIncludeOnly.empty()) return {};
    // The layer's own folder is not implied: it has to be listed for its files to include each
    // other.
    for (const std::string& folder : rule.mayIncludeOnly)
        if (target.underSrc && inFolder(target.relative, folder)) return {};
    // Judged by form: <vector> passes, but <sys/stat.h> has a slash and is reported, as is a
    // quoted name found nowhere.
    const bool standardLibrary = !quoted && !target.found && name.find('/') == std::string::npos;
    if (standardLibrary) return {};
    std::string allowed;
    for (const std::string& folder : rule.mayIncludeOnly) allowed += (allowed.empty() ? "src/" : ", src/") + folder;
    return "src/" + rule.layer + " may include only " + allowed + " and the standard library";
}

}  // namespace

std::vector<fs::path> layerFiles(const fs::path& root, const std::string& layer) {
    std::vector<fs::path> files;
    const fs::path folder = root / "src" / layer;
    // A layer without a folder yields no files and so no violations, where the iterator would
    // throw.
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && isSourceFile(entry.path())) files.push_back(entry.path());
    // Directory iteration has no set order; sorting keeps the reports the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<LayerViolation> findLayerViolations(const fs::path& root, const std::vector<LayerRule>& rules) {
    std::vector<LayerViolation> violations;
    for (const LayerRule& rule : rules) {
        for (const fs::path& file : layerFiles(root, rule.layer)) {
            std::ifstream in(file);
            std::string text;
            int lineNumber = 0;
            while (std::getline(in, text)) {
                // Counted before other lines are skipped, so numbers start at 1 and match the
                // file.
                ++lineNumber;
                const std::optional<IncludeLine> include = parseInclude(text);
                if (!include) continue;
                const bool quoted = include->quoted;
                const std::string& name = include->name;
                const IncludeTarget target = resolve(root, file, quoted, name);
                const std::string reason = breach(rule, quoted, name, target);
                if (reason.empty()) continue;
                const std::string where = target.found ? (target.underSrc ? "src/" : "") + target.relative : "not in the tree";
                violations.push_back({file.lexically_relative(root).generic_string(), lineNumber,
                                      "includes " + std::string(quoted ? "\"" : "<") + name + (quoted ? "\"" : ">") +
                                          " (" + where + "), but " + reason});
            }
        }
    }
    return violations;
}

}  // namespace vorlex::test
