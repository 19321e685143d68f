// The end-to-end case reader: a case that names a shared configuration or machine file gets
// that file, under the usual name, in its scratch copy; a reference that names nothing, or a
// case that has its own file beside a reference, is refused rather than run on the wrong file.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "e2e_case.h"
#include "sim_harness.h"

namespace vorlex::test {
namespace {

namespace fs = std::filesystem;

// The expected content is compared as a whole, so these texts differ from those the cases write
// for themselves; a copy taken from the wrong place would show.
constexpr const char* kSharedConfig = "; shared\nasic 5157 ffff RV200 ffff 0 0\n";
constexpr const char* kSharedMachine = R"({ "cards": [ { "vendor": "ati", "device": "0x5157" } ] })";

// tests/e2e as the reader sees it: cases/, configs/ and machines/ side by side.
class CaseTree {
public:
    // Only cases/ needs creating here, because write() makes the folders for the two shared files.
    CaseTree() {
        fs::create_directories(root() / "cases");
        write("configs/one-chip.cfg", kSharedConfig);
        write("machines/one-card.json", kSharedMachine);
    }
    // The tree sits one level below the scratch directory, so the folders from scratchFor() lie
    // beside it and are never part of what the reader searches.
    fs::path root() const { return scratch_.path() / "e2e"; }
    // Asking for the path also creates the folder, so a case exists before its first file is
    // written.
    fs::path caseDir(const std::string& name) const {
        fs::create_directories(root() / "cases" / name);
        return root() / "cases" / name;
    }
    void write(const std::string& relative, const std::string& text) const {
        fs::create_directories((root() / relative).parent_path());
        // Binary mode keeps newlines as given, which the exact comparisons rely on. The temporary
        // stream closes at the end of the statement, so the text is on disk before the reader
        // opens it.
        std::ofstream(root() / relative, std::ios::binary) << text;
    }
    fs::path scratchFor(const std::string& name) const {
        fs::create_directories(scratch_.path() / "scratch" / name);
        return scratch_.path() / "scratch" / name;
    }

private:
    ScratchDir scratch_;
};

TEST(E2eCase, ReferencesGiveTheSharedFilesUnderTheUsualNames) {
    const CaseTree tree;
    const fs::path dir = tree.caseDir("shared");
    // A reference is a bare name without folder or extension: "one-chip" leads to
    // configs/one-chip.cfg, and "one-card" in the file machine leads to machines/one-card.json.
    // The newline at the end is not part of the name.
    tree.write("cases/shared/config", "one-chip\n");
    tree.write("cases/shared/machine", "one-card\n");
    tree.write("cases/shared/args", "-i\n");
    tree.write("cases/shared/keys", "y");
    tree.write("cases/shared/fixtures", "fill card.rom 0x10 0xFF\n");
    const fs::path scratch = tree.scratchFor("shared");

    prepareCaseScratch(dir, scratch);

    EXPECT_EQ(readText(scratch / "quendrix.cfg"), kSharedConfig);
    EXPECT_EQ(readText(scratch / "machine.json"), kSharedMachine);
    EXPECT_EQ(readText(scratch / "keys"), "y");
    // The fixtures line was carried out, not copied: it made a file of 0x10 = 16 bytes, each 0xFF.
    EXPECT_EQ(readFile(scratch / "card.rom"), Bytes(0x10, 0xFF));
    for (const char* notCopied : {"config", "machine", "args", "fixtures"})
        EXPECT_FALSE(fs::exists(scratch / notCopied)) << notCopied;

    // The lookup returns the source file, shared or the case's own, and not the scratch copy. An
    // input the case does not have gives nullopt instead of an error.
    EXPECT_EQ(caseInputFile(dir, "quendrix.cfg"), tree.root() / "configs" / "one-chip.cfg");
    EXPECT_EQ(caseInputFile(dir, "machine.json"), tree.root() / "machines" / "one-card.json");
    EXPECT_EQ(caseInputFile(dir, "keys"), dir / "keys");
    EXPECT_EQ(caseInputFile(dir, "error.log"), std::nullopt);
    // A trailing separator on the case directory finds the same folders.
    EXPECT_EQ(caseInputFile(dir.string() + "/", "quendrix.cfg"), tree.root() / "configs" / "one-chip.cfg");
}

TEST(E2eCase, OwnFilesAreCopiedAsTheyAre) {
    const CaseTree tree;
    const fs::path dir = tree.caseDir("own");
    tree.write("cases/own/quendrix.cfg", "rom b5bf SST39SF010 20000 0\n");
    tree.write("cases/own/machine.json", "{ \"cards\": [] }");
    const fs::path scratch = tree.scratchFor("own");

    prepareCaseScratch(dir, scratch);

    EXPECT_EQ(readText(scratch / "quendrix.cfg"), "rom b5bf SST39SF010 20000 0\n");
    EXPECT_EQ(readText(scratch / "machine.json"), "{ \"cards\": [] }");
    // Without a reference, the lookup stays inside the case directory.
    EXPECT_EQ(caseInputFile(dir, "quendrix.cfg"), dir / "quendrix.cfg");
}

TEST(E2eCase, UnusableReferencesAreRefused) {
    // Only the first row is a well-formed name with no file behind it. The next three are refused
    // for their form: "../configs/one-chip" would even reach an existing file if it were simply
    // joined to the configs folder.
    const struct {
        const char* name;
        const char* reference;  // the file "config" holds
        bool ownFileToo;        // the case also has its own quendrix.cfg
        const char* problem;
    } rows[] = {
        {"unknown-name", "two-chips\n", false, "there is no "},
        {"empty-reference", "", false, "is not the name of a shared file"},
        {"path-not-name", "../configs/one-chip\n", false, "is not the name of a shared file"},
        {"hidden-name", ".one-chip\n", false, "is not the name of a shared file"},
        {"both", "one-chip\n", true, "has both quendrix.cfg and the reference config"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new tree for each row keeps one row's files out of the next.
        const CaseTree tree;
        const fs::path dir = tree.caseDir(row.name);
        tree.write(std::string("cases/") + row.name + "/config", row.reference);
        if (row.ownFileToo) tree.write(std::string("cases/") + row.name + "/quendrix.cfg", "; own\n");
        const fs::path scratch = tree.scratchFor(row.name);
        // Catching by hand instead of using EXPECT_THROW makes the message available, so the
        // refusal must also be for the right reason.
        try {
            prepareCaseScratch(dir, scratch);
            ADD_FAILURE() << "the case was prepared";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(row.problem), std::string::npos) << e.what();
        }
        // The lookup alone refuses too, so a caller that skips the preparation cannot end up with
        // the wrong file.
        EXPECT_THROW(caseInputFile(dir, "quendrix.cfg"), std::runtime_error);
    }
}

}  // namespace
}  // namespace vorlex::test
