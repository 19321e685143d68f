#include "recovery/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/file_problem.h"
#include "platform/console.h"

namespace vorlex {
namespace {

constexpr std::size_t kReadChunk = 0x10000;

}  // namespace

bool readWholeFile(Run& run, const std::string& name, std::vector<std::uint8_t>& bytes, const char* notDone,
                   const char* nothingTo) {
    ImageFile file = ImageFile::open(name.c_str());
    if (file.stream() == nullptr) {
        file.explainRefusal(run, name.c_str());
        return false;
    }
    std::vector<std::uint8_t> chunk(kReadChunk);
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.stream());
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        // A file that grew past the limit since it was opened is refused as one that was larger.
        if (bytes.size() > kMaxImageFileBytes) {
            ceprintf(run, "vorlex: \"%s\" grew past %llu MiB while it was read: %s.\n", name.c_str(),
                     static_cast<unsigned long long>(kMaxImageFileBytes >> 20), notDone);
            return false;
        }
        if (got < chunk.size()) break;
    }
    if (std::ferror(file.stream())) {
        ceprintf(run, "vorlex: \"%s\" could not be read: %s.\n", name.c_str(), std::strerror(errno != 0 ? errno : EIO));
        return false;
    }
    if (bytes.empty()) {
        ceprintf(run, "vorlex: \"%s\" is empty: %s.\n", name.c_str(), nothingTo);
        return false;
    }
    return true;
}

}  // namespace vorlex
