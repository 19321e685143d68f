// The include rules between the folders of src: a layer's files may not include another
// layer's headers, or may include only their own layer's and the standard library's.
// Every #include line of the layer's sources and headers is read and resolved the way the
// compiler finds it (beside the including file, then under src).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorlex::test {

struct LayerRule {
    std::string layer;                       // a folder under src; its subfolders belong to it
    std::vector<std::string> mayNotInclude;  // folders under src
    // When not empty, the only folders under src the layer may include; besides them only
    // standard library headers (<name> without a folder) are allowed.
    std::vector<std::string> mayIncludeOnly;
};

// One include line that breaks a rule; text says what it includes, where that is and which
// rule it breaks: includes "app/run.h" (src/app/run.h), but src/platform may not include src/app
struct LayerViolation {
    std::string file;  // relative to the root, with forward slashes
    int line = 0;
    std::string text;
};

// The violations of rules in the tree under root (which holds src/).
std::vector<LayerViolation> findLayerViolations(const std::filesystem::path& root,
                                                const std::vector<LayerRule>& rules);

// The source and header files of a layer (empty when the folder does not exist).
std::vector<std::filesystem::path> layerFiles(const std::filesystem::path& root, const std::string& layer);

}  // namespace vorlex::test
