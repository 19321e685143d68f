// Start-up of a libFuzzer executable. The targets run in a scratch directory of their own
// (the program reads and writes files in its current directory), but libFuzzer reads its
// corpus and writes its findings relative to the directory it was started in; so before the
// engine reads its arguments, every path among them is made absolute and findings go to the
// starting directory unless a prefix is given. The scratch directory is entered with the
// first input: in the fork and merge modes the engine starts the executable again by the
// name it was started with (which it must not be given changed), from its own directory,
// and only those processes run inputs.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"

namespace fs = std::filesystem;

namespace {

// Options whose value is a path.
constexpr std::string_view kPathOptions[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                             "-seed_inputs=", "-merge_control_file="};

std::string absolutePath(const std::string& path) {
    const bool directory = !path.empty() && path.back() == '/';
    std::string result = fs::absolute(path).lexically_normal().string();
    if (directory && result.back() != '/') result += '/';
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<std::string> words;
    static std::vector<char*> pointers;
    bool prefixGiven = false;
    for (int i = 0; i < *argc; ++i) {
        std::string word = (*argv)[i];
        if (i > 0 && !word.empty() && word[0] != '-') {
            word = absolutePath(word);
        } else {
            for (const std::string_view option : kPathOptions) {
                if (word.rfind(option, 0) != 0) continue;
                prefixGiven = prefixGiven || option == "-artifact_prefix=";
                word = std::string(option) + absolutePath(word.substr(option.size()));
            }
        }
        words.push_back(word);
    }
    if (!prefixGiven) words.insert(words.begin() + 1, "-artifact_prefix=" + absolutePath("./"));
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(words.size());
    *argv = pointers.data();
    return 0;
}
