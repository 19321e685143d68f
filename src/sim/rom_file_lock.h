// A run's hold on the ROM files of its machine: each is locked (flock, exclusive) from before
// it is read until the process ends, so a second run on the same copy is refused at once
// instead of losing one run's flash; and a file is written back only whole, through a
// temporary file renamed over it, in the directory it was read from.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/bounded_read.h"
#include "sim/machine_file_rom_path.h"

namespace vorlex::sim {

class RomFileLocks {
public:
    // createMissing: a ROM file that does not exist is created empty (an erased part, like a
    // missing one; mode 0600, as it will hold the whole part) so that it can be locked too;
    // it is removed again unless it is written back.
    explicit RomFileLocks(bool createMissing) : createMissing_(createMissing) {}
    ~RomFileLocks();
    RomFileLocks(const RomFileLocks&) = delete;
    RomFileLocks& operator=(const RomFileLocks&) = delete;

    // Opens the file at place (never through a symbolic link) and locks it for the rest of
    // the run; path names it in messages and in writeBack. The descriptor, positioned at the
    // start, and the place's directory stay owned by this object. A file another process has
    // locked gives the problem "is in use by another run (process N)". Once the lock is held,
    // the temporary files an earlier run left of this file (".NAME.<16 hex digits>.tmp",
    // regular files only) are removed.
    OpenedFile acquire(const std::string& path, RomFilePlace place);

    // Replaces path's contents: a temporary file of an unguessable name in the file's
    // directory (created exclusively, mode 0600), written, flushed, given the file's
    // permissions (and, where the run may, its owner and group) and renamed over the name the
    // file was read by. Every signal that can be held is held while the temporary file
    // exists, so that none ends the run with it left behind. False with the reason on failure
    // (a write past a file-size limit fails, as on a full disk, where SIGXFSZ is ignored, as
    // vorlex-sim ignores it); the file is then as it was.
    bool writeBack(const std::string& path, const std::vector<std::uint8_t>& contents, std::string& problem);
    // What the end of the run does (the destructor's work), for a run that ends the process
    // without unwinding (a power cut): the files made only to be locked go, the locks end.
    void releaseAll();

private:
    struct Held {
        std::string path;    // as messages name it
        int directory = -1;  // the directory the file was read from (O_PATH); -1: there is none
        std::string name;    // the file's name there
        int fd = -1;         // the locked file; -1: none was there and none could be made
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
