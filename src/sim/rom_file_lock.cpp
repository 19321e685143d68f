#include "sim/rom_file_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// A ROM file holds the whole part, the protected top kilobyte included: a file this run makes
// itself, and every temporary copy while it is written, are for its owner alone.
constexpr mode_t kOwnFileMode = 0600;
// The permission bits a written-back file keeps of the one it replaces (no set-id or sticky
// bits on a file that now holds a part image).
constexpr mode_t kKeptPermissionBits = 0777;
// Opening and locking is tried again when the name was given to another file in between;
// this many times before giving up.
constexpr int kLockAttempts = 16;
constexpr int kTemporaryNameAttempts = 16;
// A temporary file is ".NAME.<16 lowercase hexadecimal digits>.tmp".
constexpr std::size_t kRandomNameBytes = 8;
constexpr std::size_t kRandomNameDigits = 2 * kRandomNameBytes;
constexpr char kTemporarySuffix[] = ".tmp";

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The directory an open descriptor refers to, for messages; where the kernel cannot tell, the
// directory path names.
std::string shownDirectory(int directory, const std::string& path) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(directory);
    const ssize_t n = directory >= 0 ? readlink(link.c_str(), buffer, sizeof buffer) : -1;
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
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

// ".NAME." in front of the random digits.
std::string temporaryPrefix(const std::string& name) {
    std::string prefix = ".";
    prefix += name;
    prefix += '.';
    return prefix;
}

// Whether entry is a name writeBack gives its temporary files for the file name.
bool isTemporaryNameOf(const std::string& entry, const std::string& name) {
    const std::string prefix = temporaryPrefix(name);
    const std::string suffix = kTemporarySuffix;
    if (entry.size() != prefix.size() + kRandomNameDigits + suffix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + kRandomNameDigits; ++i)
        if (!((entry[i] >= '0' && entry[i] <= '9') || (entry[i] >= 'a' && entry[i] <= 'f'))) return false;
    return true;
}

// A run that ended while it wrote the file back (killed, or before signals were held there)
// left its temporary file: a whole copy of a part nobody will rename. Only the holder of the
// file's lock can tell none is being written, so it removes them: regular files only.
void removeStaleTemporaries(int directory, const std::string& name) {
    const int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = fdopendir(listing);
    if (entries == nullptr) {
        close(listing);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(entries))
        if (isTemporaryNameOf(entry->d_name, name)) stale.emplace_back(entry->d_name);
    closedir(entries);
    for (const std::string& entry : stale) {
        struct stat st {};
        if (fstatat(directory, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(directory, entry.c_str(), 0);
    }
}

// Every signal that can be held is held while a temporary file exists (interrupt,
// termination, hang-up and quit, but also the user signals, timers and the CPU time limit,
// whose default is to end the run as well): one that comes meanwhile takes effect once the
// file has its name or is gone. A fault of the run's own (a bad access, an illegal
// instruction, an abort) still ends it where it happens.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigfillset(&held);
        for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, signal);
        active_ = pthread_sigmask(SIG_BLOCK, &held, &previous_) == 0;
    }
    ~EndingSignalsHeld() {
        if (active_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_{};
    bool active_ = false;
};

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

RomFileLocks::~RomFileLocks() { releaseAll(); }

void RomFileLocks::releaseAll() {
    for (const Held& h : held_) {
        struct stat now {};
        struct stat mine {};
        // A file made only to be locked goes again, unless the name means another file now.
        if (h.created && fstatat(h.directory, h.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && fstat(h.fd, &mine) == 0 &&
            sameFile(now, mine))
            unlinkat(h.directory, h.name.c_str(), 0);
        if (h.fd >= 0) close(h.fd);
        if (h.directory >= 0) close(h.directory);
    }
    held_.clear();
}

RomFileLocks::Held* RomFileLocks::find(const std::string& path) {
    for (Held& h : held_)
        if (h.path == path) return &h;
    return nullptr;
}

OpenedFile RomFileLocks::acquire(const std::string& path, RomFilePlace place) {
    if (!place.problem().empty()) return OpenedFile{-1, false, place.problem()};
    if (place.directoryMissing()) {
        // No directory, so no file and no lock: an erased part; a write-back says what fails.
        if (createMissing_) held_.push_back(Held{path, -1, place.name(), -1, 0, 0, false});
        return OpenedFile{-1, true, ""};
    }
    const int directory = place.directory();
    const std::string& name = place.name();
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        OpenedFile opened = openRegularFileIn(directory, name);
        bool created = false;
        if (opened.missing) {
            if (!createMissing_) return opened;
            const int fd = openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnFileMode);
            if (fd < 0) {
                if (errno == EEXIST) continue;  // something was put there meanwhile: look again
                // A directory where nothing can be created: an erased part without a lock;
                // a write-back says what fails.
                held_.push_back(Held{path, place.release(), name, -1, 0, 0, false});
                return opened;
            }
            fchmod(fd, kOwnFileMode);  // whatever the umask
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
            if (h.fd >= 0 && h.device == held.st_dev && h.inode == held.st_ino) {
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
        if (fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, held)) {
            close(opened.fd);
            continue;
        }
        removeStaleTemporaries(directory, name);
        held_.push_back(Held{path, place.release(), name, opened.fd, held.st_dev, held.st_ino, created});
        return opened;
    }
    return OpenedFile{-1, false, "cannot be locked: it was replaced again and again while being opened"};
}

bool RomFileLocks::writeBack(const std::string& path, const std::vector<std::uint8_t>& contents,
                             std::string& problem) {
    Held* held = find(path);
    if (held == nullptr) {
        problem = "it was not opened for this run";
        return false;
    }
    if (held->directory < 0) {
        problem = "cannot create a temporary file in " + shownDirectory(-1, path) + ": " + std::strerror(ENOENT);
        return false;
    }
    // The file keeps its permissions, owner and group; one this run makes is its owner's alone.
    mode_t mode = kOwnFileMode;
    struct stat was {};
    const bool existed = held->fd >= 0 && fstat(held->fd, &was) == 0;
    if (existed) mode = was.st_mode & kKeptPermissionBits;

    const EndingSignalsHeld signalsHeld;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && fd < 0; ++attempt) {
        std::string suffix;
        if (!randomSuffix(suffix)) {
            problem = std::string("no random name for a temporary file: ") + std::strerror(errno);
            return false;
        }
        temporary = temporaryPrefix(held->name);
        temporary += suffix;
        temporary += kTemporarySuffix;
        fd = openat(held->directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnFileMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        problem = "cannot create a temporary file in " + shownDirectory(held->directory, path) + ": " + std::strerror(error);
        return false;
    }
    bool written = writeAll(fd, contents) && fsync(fd) == 0;
    // Another owner is given back only where the run may (as root); otherwise the file is the
    // run's own, as a copy the user makes would be.
    if (written && existed && (was.st_uid != geteuid() || was.st_gid != getegid())) (void)!fchown(fd, was.st_uid, was.st_gid);
    written = written && fchmod(fd, mode) == 0;
    const int writeError = errno;
    const bool closed = close(fd) == 0;
    const int closeError = errno;
    if (!written || !closed) {
        problem = std::strerror(written ? closeError : writeError);
        unlinkat(held->directory, temporary.c_str(), 0);
        return false;
    }
    if (renameat(held->directory, temporary.c_str(), held->directory, held->name.c_str()) != 0) {
        problem = std::strerror(errno);
        unlinkat(held->directory, temporary.c_str(), 0);
        return false;
    }
    held->created = false;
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
