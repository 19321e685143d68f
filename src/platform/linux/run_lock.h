// One vorlex run at a time: an exclusive lock on a lock file, held for the whole run and
// released by the kernel when the process ends, however it ends. Two runs that flashed the
// same card at once would interleave their command sequences and ruin the flash.
//
// The lock file lives in a directory of vorlex's own that only its owner (root) may write,
// so no other user can hold the file to keep every run out, nor remove it while a run holds
// it so that the next run locks a new file beside the first. /run/lock, which every user may
// write, is not used, and need not exist (a rescue system booted from an initramfs has /run
// alone).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlex::linuxhw {

inline constexpr const char* kDefaultLockDirectory = "/run/vorlex";
inline constexpr const char* kLockFileName = "vorlex.lock";

// The lock file's path in directory, as the lines about it name it.
std::string lockFilePath(const std::string& directory);

class RunLock {
public:
    // Opens the directory (made 0700 when missing, its parent not: where /run is missing
    // nothing is made), then in it opens (creating it 0600 if needed) and locks the file.
    // Refused: a directory that is a symbolic link or not a directory, that another user owns
    // or that the group or others may write, in a parent that another user may change. The
    // file is opened through the directory's descriptor, so nothing can be swapped in
    // between, a symbolic link is not followed, anything but a regular file is refused, and
    // nothing is written into it. Nothing, with one line saying why (and, when another process
    // holds the lock, which), when the lock is not had.
    static std::optional<RunLock> take(const std::string& directory, std::string& whyNot);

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
