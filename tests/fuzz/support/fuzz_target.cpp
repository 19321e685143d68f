#include "fuzz_target.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vorlex::fuzz {

void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz target: property broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::string_view{} : std::string_view(reinterpret_cast<const char*>(data), size);
}

MemoryFile::MemoryFile(const std::uint8_t* data, std::size_t size) : copy_(asText(data, size)) {
    // A stream over an empty buffer: fmemopen needs at least one byte, so an empty input is a
    // buffer of one byte that the stream ends before.
    if (copy_.empty()) {
        copy_.push_back('\0');
        file_ = fmemopen(copy_.data(), 1, "r");
        if (file_ != nullptr) std::fgetc(file_);
    } else {
        file_ = fmemopen(copy_.data(), copy_.size(), "r");
    }
    if (file_ == nullptr) throw std::runtime_error("fmemopen failed");
}

MemoryFile::~MemoryFile() {
    if (file_ != nullptr) std::fclose(file_);
}

namespace {

// The scratch directory; removed with what it holds when the process ends normally.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/vorlex-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) fail("cannot make a scratch directory");
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::current_path("/", ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

const std::string& scratchDirectory() {
    static const Scratch scratch;
    return scratch.path();
}

}  // namespace vorlex::fuzz
