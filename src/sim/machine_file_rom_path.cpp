#include "sim/machine_file_rom_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "sim/bounded_read.h"

namespace vorlex::sim {
namespace {

// The components of a path, without the empty ones of doubled or trailing slashes and
// without ".".
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool leavesMachineDirectory(const std::string& romPath) {
    if (!romPath.empty() && romPath.front() == '/') return true;
    for (const std::string& part : components(romPath))
        if (part == "..") return true;
    return false;
}

RomFilePlace::~RomFilePlace() {
    if (directory_ >= 0) close(directory_);
}

RomFilePlace::RomFilePlace(RomFilePlace&& other) noexcept
    : directory_(std::exchange(other.directory_, -1)), name_(std::move(other.name_)), problem_(std::move(other.problem_)) {}

RomFilePlace& RomFilePlace::operator=(RomFilePlace&& other) noexcept {
    if (this != &other) {
        if (directory_ >= 0) close(directory_);
        directory_ = std::exchange(other.directory_, -1);
        name_ = std::move(other.name_);
        problem_ = std::move(other.problem_);
    }
    return *this;
}

int RomFilePlace::release() { return std::exchange(directory_, -1); }

RomFilePlace findRomFilePlace(const std::string& baseDir, const std::string& romPath, int machineDirectory) {
    RomFilePlace place;
    const bool absolute = !romPath.empty() && romPath.front() == '/';
    std::vector<std::string> parts = components(romPath);
    if (parts.empty()) {
        place.problem_ = "names no file";
        return place;
    }
    place.name_ = parts.back();
    parts.pop_back();

    // The machine file's directory as the user named it; O_PATH: searching it is all that is
    // needed, not reading it.
    const std::string start = absolute ? "/" : baseDir.empty() ? "." : baseDir;
    // The walk closes each directory it leaves, so it starts from a copy of the one held.
    int directory = !absolute && machineDirectory >= 0 ? fcntl(machineDirectory, F_DUPFD_CLOEXEC, 0)
                                                       : open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        if (errno != ENOENT) place.problem_ = std::string("cannot be read: ") + std::strerror(errno);
        return place;
    }
    std::filesystem::path walked = absolute ? std::filesystem::path("/") : std::filesystem::path(baseDir);
    for (const std::string& part : parts) {
        walked /= part;
        // O_PATH with O_NOFOLLOW opens a symbolic link itself, so that it can be told apart.
        const int next = openat(directory, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const int openError = errno;
        close(directory);
        if (next < 0) {
            if (openError != ENOENT)
                place.problem_ = "cannot be read: \"" + walked.string() + "\": " + std::strerror(openError);
            return place;  // a directory that is not there: a missing file
        }
        struct stat st {};
        if (fstat(next, &st) != 0) {
            place.problem_ = "cannot be read: \"" + walked.string() + "\": " + std::strerror(errno);
        } else if (S_ISLNK(st.st_mode)) {
            place.problem_ = "is reached through a symbolic link (\"" + walked.string() + "\"), which is never followed";
        } else if (!S_ISDIR(st.st_mode)) {
            place.problem_ = "cannot be read: \"" + walked.string() + "\" is " + fileKind(st.st_mode) + ", not a directory";
        }
        if (!place.problem_.empty()) {
            close(next);
            return place;
        }
        directory = next;
    }
    place.directory_ = directory;
    return place;
}

}  // namespace vorlex::sim
