#include "platform/linux/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace vorlex::linuxhw {
namespace {

// Owner-only: any user who could open the file could lock it and keep every run out.
constexpr mode_t kLockFileMode = 0600;
// Only its owner may enter the lock's directory, let alone make or remove files in it.
constexpr mode_t kLockDirectoryMode = 0700;
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;
constexpr mode_t kPermissionBits = 07777;
constexpr uid_t kRoot = 0;
constexpr const char* kProcLocks = "/proc/locks";
constexpr const char* kWhatTheLockIsFor = "the lock that keeps two vorlex runs from working on the cards at once";
constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;

// A descriptor closed when it goes out of scope.
class OpenDirectory {
public:
    explicit OpenDirectory(int fd) : fd_(fd) {}
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;
    ~OpenDirectory() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Runs of spaces count as one separator, because /proc/locks pads its columns. The results are
// views into line and live only as long as its text.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> result;
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const std::size_t end = line.find(' ');
        result.push_back(line.substr(0, end));
        line = end == std::string_view::npos ? std::string_view() : line.substr(end);
    }
    return result;
}

// Only whole, unsigned numbers pass: "1a" is 26 in base 16 but nothing in base 10, and "-1" is
// nothing in either.
std::optional<std::uint64_t> number(std::string_view text, int base) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == kHexBase && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

const char* kindOf(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & kPermissionBits));
    return text;
}

std::string parentOf(const std::string& directory) {
    const std::string parent = std::filesystem::path(directory).parent_path().string();
    return parent.empty() ? "." : parent;
}

// The lock's directory, opened without following a link; made 0700 when missing, but never
// its parent: a system without /run is not one to guess a safe place on.
int openLockDirectory(const std::string& directory, std::string& whyNot) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(directory.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        const bool made = ::mkdir(directory.c_str(), kLockDirectoryMode) == 0;
        if (!made && errno != EEXIST) {
            const int error = errno;
            whyNot = "cannot make " + directory + " (" + std::strerror(error) + "), the directory of " +
                     kWhatTheLockIsFor;
            if (error == ENOENT)
                whyNot += "; make " + parentOf(directory) + " first (root's, not writable by other users, as " +
                          "mkdir -m 755 makes it) and run vorlex again";
            return -1;
        }
        fd = ::open(directory.c_str(), flags);
        // The umask narrows the mode asked for at creation; the directory gets exactly its mode.
        if (fd >= 0 && made) ::fchmod(fd, kLockDirectoryMode);
    }
    if (fd >= 0) return fd;
    const int error = errno;
    struct stat st {};
    const bool seen = ::lstat(directory.c_str(), &st) == 0;
    if (seen && S_ISLNK(st.st_mode))
        whyNot = directory + " is a symbolic link, which vorlex does not follow to the directory of its run lock; " +
                 "remove it (vorlex makes the directory itself) and run vorlex again";
    else if (seen && !S_ISDIR(st.st_mode))
        whyNot = directory + " is " + kindOf(st.st_mode) + ", not the directory of vorlex's run lock; " +
                 "remove it (vorlex makes the directory itself) and run vorlex again";
    else
        whyNot = "cannot open " + directory + " (" + std::strerror(error) + "), the directory of " + kWhatTheLockIsFor;
    return -1;
}

// Whether only the user vorlex runs as can make or remove files in the directory: it owns
// the directory, which nobody else may write, in a parent nobody else may change (or whose
// sticky bit keeps others from moving what they do not own).
bool onlyOwnerChanges(int fd, const std::string& directory, std::string& whyNot) {
    const uid_t self = ::geteuid();
    const std::string risk = ", who could remove vorlex's run lock and let two runs flash at once";
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        whyNot = "cannot look at " + directory + " (" + std::strerror(errno) + "), the directory of " +
                 kWhatTheLockIsFor;
        return false;
    }
    if (st.st_uid != self) {
        whyNot = directory + " belongs to user " + std::to_string(st.st_uid) + ", not to user " +
                 std::to_string(self) + " whom vorlex runs as" + risk +
                 "; remove it (vorlex makes the directory itself) and run vorlex again";
        return false;
    }
    if ((st.st_mode & kWritableByOthers) != 0) {
        whyNot = directory + " can be written by other users (mode " + octal(st.st_mode) + ")" + risk +
                 "; chmod 700 " + directory + " and run vorlex again";
        return false;
    }
    struct stat up {};
    if (::fstatat(fd, "..", &up, 0) != 0) {
        whyNot = "cannot look at the directory above " + directory + " (" + std::strerror(errno) + ")";
        return false;
    }
    const bool foreignOwner = up.st_uid != kRoot && up.st_uid != self;
    const bool othersMove = (up.st_mode & kWritableByOthers) != 0 && (up.st_mode & S_ISVTX) == 0;
    if (foreignOwner || othersMove) {
        whyNot = parentOf(directory) + ", which holds " + directory + ", can be changed by other users (owner " +
                 std::to_string(up.st_uid) + ", mode " + octal(up.st_mode) +
                 "), who could move the directory of vorlex's run lock aside and let two runs flash at once; " +
                 "make it root's and not writable by others, then run vorlex again";
        return false;
    }
    return true;
}

// This only adds detail to a message, so a failure turns into text instead of an error.
std::string holderOf(int fd) {
    const std::string unknown = std::string("its process is not listed in ") + kProcLocks;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return unknown;
    std::ifstream in(kProcLocks);
    std::ostringstream text;
    text << in.rdbuf();
    const auto pid = flockHolder(text.str(), major(st.st_dev), minor(st.st_dev), st.st_ino);
    if (!pid) return unknown;
    return "process " + std::to_string(*pid);
}

}  // namespace

std::optional<long> flockHolder(std::string_view procLocks, unsigned major, unsigned minor,
                                std::uint64_t inode) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:02:131090 0 EOF"; a waiter's line has "->"
    // after the number.
    constexpr std::size_t kType = 1, kPid = 4, kFile = 5;
    while (!procLocks.empty()) {
        const std::size_t newline = procLocks.find('\n');
        const auto fields = words(procLocks.substr(0, newline));
        procLocks = newline == std::string_view::npos ? std::string_view() : procLocks.substr(newline + 1);
        // In a waiter's line the "->" moves into the type column, so this test drops it and only
        // holders are left.
        if (fields.size() <= kFile || fields[kType] != "FLOCK") continue;
        const std::string_view file = fields[kFile];
        const std::size_t first = file.find(':');
        const std::size_t second = file.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) continue;
        const auto maj = number(file.substr(0, first), kHexBase);
        const auto min = number(file.substr(first + 1, second - first - 1), kHexBase);
        const auto ino = number(file.substr(second + 1), kDecimalBase);
        const auto pid = number(fields[kPid], kDecimalBase);
        // An empty optional never equals a number, so a field that did not parse cannot match. For
        // 08:02:131090 the comparison is with major 8, minor 2 and inode 131090.
        if (maj == major && min == minor && ino == inode && pid) return static_cast<long>(*pid);
    }
    return std::nullopt;
}

std::string lockFilePath(const std::string& directory) {
    return directory.empty() || directory.back() == '/' ? directory + kLockFileName
                                                        : directory + "/" + kLockFileName;
}

std::optional<RunLock> RunLock::take(const std::string& directory, std::string& whyNot) {
    const OpenDirectory place(openLockDirectory(directory, whyNot));
    if (place.fd() < 0 || !onlyOwnerChanges(place.fd(), directory, whyNot)) return std::nullopt;
    const std::string path = lockFilePath(directory);
    // Non-blocking, so that a FIFO planted there cannot hold the open.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(place.fd(), kLockFileName, flags | O_CREAT | O_EXCL, kLockFileMode);
    const bool created = fd >= 0;
    // A lock file left by an earlier run is the normal case.
    if (fd < 0 && errno == EEXIST) fd = ::openat(place.fd(), kLockFileName, flags);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            whyNot = path + " is a symbolic link, which vorlex does not follow; remove it and run vorlex again";
        else
            whyNot = "cannot open the lock file " + path + " (" + std::strerror(error) + "), which keeps two vorlex " +
                     "runs from working on the cards at once";
        return std::nullopt;
    }
    RunLock lock(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        whyNot = "cannot look at the lock file " + path + " (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        whyNot = path + " is " + kindOf(st.st_mode) + ", not a lock file; remove it and run vorlex again";
        return std::nullopt;
    }
    // The umask narrows the mode asked for at creation; the file gets exactly its mode.
    if (created) ::fchmod(fd, kLockFileMode);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            whyNot = "another vorlex run holds " + path + " (" + holderOf(fd) +
                     "): only one run at a time may work on the cards, so this one ends before "
                     "touching any; run it again when that one has ended";
        else
            whyNot = "cannot lock " + path + " (" + std::strerror(error) + ")";
        return std::nullopt;
    }
    return lock;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// Closing the last descriptor of this open file releases the lock. The file itself stays: if it
// were removed, one run could hold the old inode while another locked a new file at the same path.
RunLock::~RunLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vorlex::linuxhw
