#include "sim/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorlex::sim {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// What an open descriptor is: kept when it is a regular file, closed with the reason otherwise.
OpenedFile onlyRegular(int fd) {
    OpenedFile result;
    result.fd = fd;
    struct stat st {};
    if (fstat(result.fd, &st) != 0) {
        result.problem = std::string("cannot be read: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        result.problem = "is not a regular file (" + fileKind(st.st_mode) + ")";
    }
    if (!result.problem.empty()) {
        close(result.fd);
        result.fd = -1;
    }
    return result;
}

}  // namespace

OpenedFile failedOpen(int error) {
    OpenedFile result;
    if (error == ENOENT) result.missing = true;
    else result.problem = std::string("cannot be read: ") + std::strerror(error);
    return result;
}

std::string fileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISREG(mode)) return "a regular file";
    return "a special file";
}

OpenedFile openRegularFile(const std::string& path, int directory) {
    const int fd = openat(directory, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? failedOpen(errno) : onlyRegular(fd);
}

OpenedFile openRegularFileIn(int directory, const std::string& name) {
    const int fd = openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return onlyRegular(fd);
    // With O_NOFOLLOW a symbolic link as the name itself is what gives ELOOP.
    if (errno == ELOOP) return OpenedFile{-1, false, "is not a regular file (a symbolic link, which is never followed)"};
    return failedOpen(errno);
}

bool readAtMost(int fd, std::size_t limit, std::vector<std::uint8_t>& out, std::string& problem) {
    out.clear();
    while (out.size() < limit) {
        // With a limit of 100000, full reads ask for 65536 and then 34464 bytes, so out never
        // grows past limit.
        const std::size_t want = std::min(kReadChunk, limit - out.size());
        const std::size_t at = out.size();
        out.resize(at + want);
        const ssize_t got = read(fd, out.data() + at, want);
        if (got < 0 && errno == EINTR) {
            // Takes back the growth, or the retry would leave a run of zero bytes in the data.
            out.resize(at);
            continue;
        }
        if (got < 0) {
            out.resize(at);
            problem = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        out.resize(at + static_cast<std::size_t>(got));
        // Only 0 means the end; a short read goes round again.
        if (got == 0) break;
    }
    return true;
}

}  // namespace vorlex::sim
