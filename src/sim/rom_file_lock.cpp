#include "sim/rom_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorlex::sim {
namespace {

constexpr mode_t kRomFileMode = 0644;
// Opening and locking is tried again when the name was given to another file in between;
// this many times before giving up.
constexpr int kLockAttempts = 16;
constexpr int kTemporaryNameAttempts = 16;
constexpr std::size_t kRandomNameBytes = 8;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

// A name nobody can guess beforehand: 64 random bits in hexadecimal.
bool randomSuffix(std::string& suffix) {
    unsigned char bytes[kRandomNameBytes];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    suffix.clear();
    for (const unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        suffix += hex;
    }
    return true;
}

bool writeAll(int fd, const std::vector<std::uint8_t>& contents) {
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

RomFileLocks::~RomFileLocks() {
    for (const Held& h : held_) {
        struct stat now {};
        struct stat mine {};
        // A file made only to be locked goes again, unless the name means another file now.
        if (h.created && stat(h.path.c_str(), &now) == 0 && fstat(h.fd, &mine) == 0 && sameFile(now, mine))
            unlink(h.path.c_str());
        close(h.fd);
    }
}

RomFileLocks::Held* RomFileLocks::find(const std::string& path) {
    for (Held& h : held_)
        if (h.path == path) return &h;
    return nullptr;
}

OpenedFile RomFileLocks::acquire(const std::string& path) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        OpenedFile opened = openRegularFile(path);
        bool created = false;
        if (opened.missing) {
            if (!createMissing_) return opened;
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kRomFileMode);
            if (fd < 0) {
                struct stat link {};
                if (errno == EEXIST && !(lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)))
                    continue;  // another run made it meanwhile: lock that one
                // A directory where nothing can be created, or a link to nothing: an erased
                // part without a lock, as before; a write-back says what fails.
                return opened;
            }
            fchmod(fd, kRomFileMode);  // whatever the umask
            opened = OpenedFile{fd, false, ""};
            created = true;
        }
        if (opened.fd < 0) return opened;
        struct stat held {};
        if (fstat(opened.fd, &held) != 0) {
            const int error = errno;
            close(opened.fd);
            return OpenedFile{-1, false, std::string("cannot be read: ") + std::strerror(error)};
        }
        for (const Held& h : held_) {
            if (h.device == held.st_dev && h.inode == held.st_ino) {
                close(opened.fd);
                return OpenedFile{-1, false, "is also the ROM file of another card (\"" + h.path + "\")"};
            }
        }
        if (flock(opened.fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(opened.fd);
            if (error != EWOULDBLOCK) return OpenedFile{-1, false, std::string("cannot be locked: ") + std::strerror(error)};
            const pid_t holder = flockHolder(held.st_dev, held.st_ino);
            return OpenedFile{-1, false,
                              "is in use by another run (" +
                                  (holder > 0 ? "process " + std::to_string(holder) : std::string("its process id is unknown")) +
                                  ")"};
        }
        // A run that wrote the file back between the open and the lock gave the name to a new
        // file: the lock must be on the file the name means now.
        struct stat now {};
        if (stat(path.c_str(), &now) != 0 || !sameFile(now, held)) {
            close(opened.fd);
            continue;
        }
        held_.push_back(Held{path, created ? path : resolved(path), opened.fd, held.st_dev, held.st_ino, created});
        return opened;
    }
    return OpenedFile{-1, false, "cannot be locked: it was replaced again and again while being opened"};
}

bool RomFileLocks::writeBack(const std::string& path, const std::vector<std::uint8_t>& contents,
                             std::string& problem) {
    Held* held = find(path);
    const std::filesystem::path target = held != nullptr ? held->target : path;
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && fd < 0; ++attempt) {
        std::string suffix;
        if (!randomSuffix(suffix)) {
            problem = std::string("no random name for a temporary file: ") + std::strerror(errno);
            return false;
        }
        // Appended piece by piece: no temporary string joined to a literal.
        std::string name = ".";
        name += target.filename().string();
        name += '.';
        name += suffix;
        name += ".tmp";
        temporary = (directory / name).string();
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kRomFileMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        problem = "cannot create a temporary file in " + directory.string() + ": " + std::strerror(errno);
        return false;
    }
    const bool written = fchmod(fd, kRomFileMode) == 0 && writeAll(fd, contents) && fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        problem = std::strerror(written ? errno : writeError);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        problem = std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    if (held != nullptr) held->created = false;
    return true;
}

pid_t flockHolder(dev_t device, ino_t inode) {
    std::ifstream locks("/proc/locks");
    pid_t sameInode = 0;
    int sameInodeCount = 0;
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1677 fe:00:10969524 0 EOF"; waiters have "->" after the number.
        std::istringstream fields(line);
        std::string number, type, advisory, access, id, where;
        if (!(fields >> number >> type) || type != "FLOCK") continue;
        if (!(fields >> advisory >> access >> id >> where)) continue;
        unsigned fileMajor = 0, fileMinor = 0;
        unsigned long long ino = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &fileMajor, &fileMinor, &ino) != 3 || ino != inode) continue;
        const pid_t pid = static_cast<pid_t>(std::atol(id.c_str()));
        if (fileMajor == major(device) && fileMinor == minor(device)) return pid;
        // Some file systems report another device number there than stat does.
        sameInode = pid;
        ++sameInodeCount;
    }
    return sameInodeCount == 1 ? sameInode : 0;
}

}  // namespace vorlex::sim
