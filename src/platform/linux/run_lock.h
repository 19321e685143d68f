// One vorlex run at a time: an exclusive lock on a lock file, held for the whole run and
// released by the kernel when the process ends, however it ends. Two runs that flashed the
// same card at once would interleave their command sequences and ruin the flash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlex::linuxhw {

inline constexpr const char* kDefaultLockFile = "/run/lock/vorlex.lock";

class RunLock {
public:
    // Opens (creating it 0600 if needed) and locks the file. The file is opened as root
    // would open a file in a directory every user may write: a symbolic link is not
    // followed, anything but a regular file is refused, nothing is written into it.
    // Nothing, with one line saying why (and, when another process holds the lock, which),
    // when the lock is not had.
    static std::optional<RunLock> take(const std::string& path, std::string& whyNot);

    RunLock(RunLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();

private:
    explicit RunLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The process holding a whole-file lock (flock) on the file with this device and inode, as
// the text of /proc/locks names it; nothing when none is listed.
std::optional<long> flockHolder(std::string_view procLocks, unsigned major, unsigned minor,
                                std::uint64_t inode);

}  // namespace vorlex::linuxhw
