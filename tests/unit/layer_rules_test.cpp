// The layers of src keep to their include rules: the platform layer and the simulator know
// nothing of the program (app, ati, nv) nor of the option-ROM format, the platform layer
// nothing of the simulator, the program nothing of the simulator or the Linux platform, the
// way back (recovery) nothing of them either and nothing below it anything of it, and the
// option-ROM format only itself and the standard library; so the program runs unchanged on
// either platform and each layer builds alone.
#include "layer_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <utility>

#include "sim_harness.h"

namespace vorlex {
namespace {

using test::LayerRule;

const std::vector<LayerRule> kProjectRules = {
    {"platform", {"app", "ati", "nv", "snapshot", "recovery", "sim", "oprom"}, {}},
    {"sim", {"app", "ati", "nv", "snapshot", "recovery", "platform/linux", "oprom"}, {}},
    {"app", {"sim", "platform/linux", "recovery"}, {}},
    {"ati", {"sim", "platform/linux", "recovery"}, {}},
    {"nv", {"sim", "platform/linux", "recovery"}, {}},
    // The snapshot is program code: it names the simulator's parts from a table of its own.
    {"snapshot", {"sim", "platform/linux", "recovery"}, {}},
    // The way back (--read, --verify) stands on the program and the snapshot, below the
    // executables only.
    {"recovery", {"sim", "platform/linux"}, {}},
    {"oprom", {}, {"oprom"}},
};

std::string listed(const std::vector<test::LayerViolation>& violations) {
    std::string text;
    for (const auto& v : violations) text += v.file + ":" + std::to_string(v.line) + ": " + v.text + "\n";
    return text;
}

TEST(LayerRules, TheTreeKeepsThem) {
    const std::filesystem::path root = VORLEX_SOURCE_DIR;
    for (const LayerRule& rule : kProjectRules)
        ASSERT_FALSE(test::layerFiles(root, rule.layer).empty()) << "src/" << rule.layer << " has no files to check";
    const auto violations = test::findLayerViolations(root, kProjectRules);
    EXPECT_TRUE(violations.empty()) << listed(violations);
}

// One include line planted in a small tree, and the rule it breaks (empty: it keeps them).
struct Planted {
    const char* file;
    const char* line;
    const char* breaks;
};

const Planted kPlanted[] = {
    {"src/platform/a.cpp", "#include \"app/run.h\"", "src/platform may not include src/app"},
    {"src/platform/linux/b.cpp", "#include \"nv/nv_state.h\"", "src/platform may not include src/nv"},
    {"src/platform/linux/c.cpp", "#include \"../../ati/adapter.h\"", "src/platform may not include src/ati"},
    {"src/platform/d.h", "#include \"sim/machine.h\"", "src/platform may not include src/sim"},
    {"src/platform/r.cpp", "  #  include \"app/gone.h\"", "src/platform may not include src/app"},
    {"src/platform/linux/s.cpp", "#include <ati/adapter.h>", "src/platform may not include src/ati"},
    {"src/sim/e.cpp", "#include <ati/adapter.h>", "src/sim may not include src/ati"},
    {"src/sim/f.cpp", "#include\"app/gone.h\"", "src/sim may not include src/app"},
    {"src/sim/models/g.h", "#include \"nv/nv_state.h\"", "src/sim may not include src/nv"},
    {"src/sim/h.cpp", "#include \"platform/linux/iomem.h\"", "src/sim may not include src/platform/linux"},
    {"src/platform/v.cpp", "#include \"oprom/rom_header.h\"", "src/platform may not include src/oprom"},
    {"src/sim/w.cpp", "#include \"oprom/rom_header.h\"", "src/sim may not include src/oprom"},
    {"src/ati/i.cpp", "#include \"sim/machine.h\"", "src/ati may not include src/sim"},
    {"src/app/j.cpp", "#include \"platform/linux/iomem.h\"", "src/app may not include src/platform/linux"},
    {"src/platform/k.cpp", "#include \"platform/host.h\"", ""},
    {"src/platform/linux/l.cpp", "#include \"platform/linux/iomem.h\"", ""},
    {"src/platform/m.cpp", "#include \"platform/platform.h\"", ""},
    {"src/platform/n.cpp", "// #include \"app/run.h\" is what this file must not do", ""},
    {"src/platform/o.cpp", "#include <vector>", ""},
    {"src/sim/t.cpp", "#include \"platform/platform.h\"", ""},
    {"src/sim/u.cpp", "#include \"sim/machine.h\"", ""},
    {"src/app/p.cpp", "#include \"ati/adapter.h\"", ""},
    {"src/nv/q.cpp", "#include \"platform/host.h\"", ""},
    {"src/ati/x.cpp", "#include \"oprom/rom_header.h\"", ""},
    {"src/recovery/y.cpp", "#include \"snapshot/snapshot.h\"", ""},
    {"src/recovery/z.cpp", "#include \"ati/adapter.h\"", ""},
    {"src/recovery/aa.cpp", "#include \"sim/machine.h\"", "src/recovery may not include src/sim"},
    {"src/recovery/ab.h", "#include \"platform/linux/iomem.h\"", "src/recovery may not include src/platform/linux"},
    {"src/snapshot/ac.cpp", "#include \"recovery/recovery.h\"", "src/snapshot may not include src/recovery"},
    {"src/app/ad.cpp", "#include \"recovery/recovery.h\"", "src/app may not include src/recovery"},
    {"src/sim/ae.cpp", "#include \"recovery/recovery.h\"", "src/sim may not include src/recovery"},
};

const char* const kTreeHeaders[] = {
    "src/app/run.h",      "src/ati/adapter.h",          "src/nv/nv_state.h",      "src/sim/machine.h",
    "src/platform/host.h", "src/platform/platform.h", "src/platform/linux/iomem.h", "src/oprom/rom_header.h",
    "src/snapshot/snapshot.h", "src/recovery/recovery.h",
};

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The rules find exactly the planted lines that break them, each at its line and with the
// rule it breaks.
TEST(LayerRules, ThePlantedBreachesAreFoundAndNothingElse) {
    const test::ScratchDir dir;
    for (const char* header : kTreeHeaders) writeFile(dir.path() / header, "#pragma once\n");
    std::set<std::pair<std::string, int>> expected;
    for (const Planted& p : kPlanted) {
        writeFile(dir.path() / p.file, std::string("// planted\n") + p.line + "\nint x;\n");
        if (*p.breaks) expected.insert({p.file, 2});
    }
    const auto violations = test::findLayerViolations(dir.path(), kProjectRules);
    std::set<std::pair<std::string, int>> found;
    for (const auto& v : violations) found.insert({v.file, v.line});
    EXPECT_EQ(found, expected) << listed(violations);
    for (const Planted& p : kPlanted) {
        if (!*p.breaks) continue;
        const auto it = std::find_if(violations.begin(), violations.end(), [&](const auto& v) { return v.file == p.file; });
        if (it == violations.end()) continue;  // reported above
        EXPECT_NE(it->text.find(p.breaks), std::string::npos) << p.file << ": " << it->text;
    }
}

// The option-ROM format is held to its own folder and the standard library.
TEST(LayerRules, TheOptionRomFormatIncludesOnlyItselfAndTheStandardLibrary) {
    const Planted planted[] = {
        {"src/oprom/a.cpp", "#include \"oprom/rom_header.h\"", ""},
        {"src/oprom/c.cpp", "#include \"rom_header.h\"", ""},
        {"src/oprom/d.cpp", "#include <cstdint>", ""},
        {"src/oprom/e.cpp", "#include \"platform/basic_types.h\"", "src/oprom may include only src/oprom and the standard library"},
        {"src/oprom/f.cpp", "#include <sys/stat.h>", "src/oprom may include only src/oprom"},
        {"src/oprom/g.cpp", "#include \"missing.h\"", "src/oprom may include only src/oprom"},
        {"src/oprom/h.cpp", "#include \"../app/run.h\"", "src/oprom may include only src/oprom"},
        {"src/oprom/i.cpp", "#include <nlohmann/json.hpp>", "src/oprom may include only src/oprom"},
    };
    const test::ScratchDir dir;
    for (const char* header : kTreeHeaders) writeFile(dir.path() / header, "#pragma once\n");
    writeFile(dir.path() / "src/platform/basic_types.h", "#pragma once\n");
    std::set<std::pair<std::string, int>> expected;
    for (const Planted& p : planted) {
        writeFile(dir.path() / p.file, std::string("// planted\n") + p.line + "\n");
        if (*p.breaks) expected.insert({p.file, 2});
    }
    const auto violations = test::findLayerViolations(dir.path(), kProjectRules);
    std::set<std::pair<std::string, int>> found;
    for (const auto& v : violations) {
        found.insert({v.file, v.line});
        const auto it = std::find_if(std::begin(planted), std::end(planted), [&](const Planted& p) { return v.file == p.file; });
        if (it != std::end(planted) && *it->breaks) {
            EXPECT_NE(v.text.find(it->breaks), std::string::npos) << v.text;
        }
    }
    EXPECT_EQ(found, expected) << listed(violations);
}

}  // namespace
}  // namespace vorlex
