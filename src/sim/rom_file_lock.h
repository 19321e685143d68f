// A run's hold on the ROM files of its machine: each is locked (flock, exclusive) from before
// it is read until the process ends, so a second run on the same copy is refused at once
// instead of losing one run's flash; and a file is written back only whole, through a
// temporary file renamed over it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/bounded_read.h"

namespace vorlex::sim {

class RomFileLocks {
public:
    // createMissing: a ROM file that does not exist is created empty (an erased part, like a
    // missing one) so that it can be locked too; it is removed again unless it is written back.
    explicit RomFileLocks(bool createMissing) : createMissing_(createMissing) {}
    ~RomFileLocks();
    RomFileLocks(const RomFileLocks&) = delete;
    RomFileLocks& operator=(const RomFileLocks&) = delete;

    // Opens and locks path for the rest of the run. The descriptor, positioned at the start,
    // stays owned by this object. A file another process has locked gives the problem "is in
    // use by another run (process N)".
    OpenedFile acquire(const std::string& path);

    // Replaces path's contents: a temporary file of an unguessable name in the same directory
    // (created exclusively, mode 0644), written, flushed and renamed over the file (over the
    // file a symbolic link named, for a path that was one). False with the reason on failure;
    // the file is then as it was.
    bool writeBack(const std::string& path, const std::vector<std::uint8_t>& contents, std::string& problem);

private:
    struct Held {
        std::string path;    // as the machine file gives it
        std::string target;  // the file itself, symbolic links resolved
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
        bool created = false;  // made empty for the lock and not written since
    };
    Held* find(const std::string& path);

    bool createMissing_;
    std::vector<Held> held_;
};

// The process holding a flock on the file of this device and inode, from /proc/locks; 0 when
// it cannot be told.
pid_t flockHolder(dev_t device, ino_t inode);

}  // namespace vorlex::sim
