#include "app/save_file.h"

#include <filesystem>
#include <system_error>

#include "app/run.h"
#include "platform/console.h"

namespace vorlex {
namespace {
constexpr const char* kTemporarySuffix = ".vorlex-part";
}  // namespace

SaveFile::~SaveFile() {
    close();
    if (!temporary_.empty()) std::remove(temporary_.c_str());
}

bool SaveFile::open(const std::string& name) {
    // The file must be one that may be created or replaced here; asking that by opening it
    // for appending leaves an earlier file's bytes alone.
    std::error_code ignored;
    const bool existed = std::filesystem::exists(name, ignored);
    std::FILE* probe = std::fopen(name.c_str(), "ab");
    if (probe == nullptr) return false;
    std::fclose(probe);
    if (!existed) std::remove(name.c_str());
    name_ = name;
    temporary_ = name + kTemporarySuffix;
    stream_ = std::fopen(temporary_.c_str(), "wb");
    if (stream_ == nullptr) temporary_.clear();
    return stream_ != nullptr;
}

void SaveFile::close() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
}

bool SaveFile::commit() {
    const bool closed = stream_ != nullptr && std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!closed || std::rename(temporary_.c_str(), name_.c_str()) != 0) return false;
    temporary_.clear();
    return true;
}

void SaveFile::discard(Run& run) {
    close();
    if (temporary_.empty() || std::remove(temporary_.c_str()) == 0)
        cprintf(run, "Nothing was saved to \"%s\"; the incomplete copy was removed.\n", name_.c_str());
    else
        cprintf(run, "Nothing was saved to \"%s\"; the incomplete copy \"%s\" could not be removed, do not use it.\n",
                name_.c_str(), temporary_.c_str());
    temporary_.clear();
}

}  // namespace vorlex
