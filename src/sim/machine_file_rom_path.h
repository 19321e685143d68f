// Reaching the ROM files a machine file names. Machine files and twins travel between users,
// and a run as root writes its ROM files back, so a "rom" path is walked one component at a
// time from the machine file's directory, each opened without following a symbolic link; the
// file's directory stays open for the run, so the write-back lands in the very directory the
// file was read from, whatever links are planted on the way meanwhile.
#pragma once

#include <string>

namespace vorlex::sim {

// Where a machine file's "rom" paths may lead.
enum class RomPaths {
    InsideMachineDirectory,  // relative, and no ".." component
    Anywhere,                // the user said so: absolute paths and ".." too
};

// Whether a "rom" path as the machine file gives it leaves the machine file's directory: an
// absolute path, or one with a ".." component.
bool leavesMachineDirectory(const std::string& romPath);

// The directory that holds a ROM file, opened, and the file's name in it. Owns the directory's
// descriptor.
class RomFilePlace {
public:
    RomFilePlace() = default;
    ~RomFilePlace();
    RomFilePlace(RomFilePlace&& other) noexcept;
    RomFilePlace& operator=(RomFilePlace&& other) noexcept;
    RomFilePlace(const RomFilePlace&) = delete;
    RomFilePlace& operator=(const RomFilePlace&) = delete;

    // The directory (an O_PATH descriptor), or -1 when a directory on the way is missing or
    // the file cannot be reached.
    int directory() const { return directory_; }
    // The file's name in that directory.
    const std::string& name() const { return name_; }
    // Why the file cannot be reached: a symbolic link or no directory on the way, a directory
    // that cannot be searched; empty when it can, or when only a directory is missing.
    const std::string& problem() const { return problem_; }
    // A directory on the way does not exist: the file is missing, and none can be made.
    bool directoryMissing() const { return directory_ < 0 && problem_.empty(); }
    // Hands the directory's descriptor over to the caller.
    int release();

private:
    friend RomFilePlace findRomFilePlace(const std::string& baseDir, const std::string& romPath, int machineDirectory);
    int directory_ = -1;
    std::string name_;
    std::string problem_;
};

// Walks romPath (relative to baseDir, "" meaning the current directory; an absolute path from
// the root) to the directory that holds its last component. baseDir itself is taken as the
// user named it; below it no component may be a symbolic link. machineDirectory, when it is
// an open descriptor (not taken over), is baseDir as it was opened when the machine file was
// read there: the walk starts from it, so that a directory renamed or replaced by a link since
// cannot lead it elsewhere, and baseDir only names it in messages.
RomFilePlace findRomFilePlace(const std::string& baseDir, const std::string& romPath, int machineDirectory = -1);

}  // namespace vorlex::sim
