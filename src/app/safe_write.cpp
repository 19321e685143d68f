#include "app/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/console.h"

namespace vorlex {
namespace {

constexpr mode_t kEveryoneReadsMode = 0644;
constexpr mode_t kOwnerOnlyMode = 0600;
// Nobody else reads a copy that is not complete yet.
constexpr mode_t kTemporaryFileMode = kOwnerOnlyMode;
// The temporary name is the file's name, a dot and these many random characters: as long as
// the fixed suffix it replaces, so a name that fitted before still fits, and about 57 bits
// that cannot be guessed.
constexpr int kRandomCharacters = 11;
constexpr char kNameAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// Another file already holding a random name is all but impossible; a few tries are plenty.
constexpr int kNameAttempts = 16;

WriteProblem refusal(FileKind kind) {
    WriteProblem problem;
    problem.refused = kind;
    return problem;
}

WriteProblem systemError(int error) {
    WriteProblem problem;
    problem.error = error != 0 ? error : EIO;
    return problem;
}

std::string randomSuffix() {
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kNameAlphabet - 2);
    std::string suffix(".");
    for (int i = 0; i < kRandomCharacters; ++i) suffix += kNameAlphabet[pick(source)];
    return suffix;
}

// A file of that name may be replaced here only by a user who may write it (root always
// may); opening it for appending asks that and leaves its bytes alone. Opened without
// following a link and without waiting, and checked again once open, so that nothing
// planted after the first look is ever written.
WriteProblem probeExisting(const std::string& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return error == ELOOP ? refusal(FileKind::SymbolicLink) : systemError(error);
    }
    struct stat info {};
    WriteProblem problem;
    if (::fstat(fd, &info) != 0) problem = systemError(errno);
    else if (!S_ISREG(info.st_mode)) problem = refusal(fileKindOf(info.st_mode));
    ::close(fd);
    return problem;
}

}  // namespace

FileKind fileKindOf(unsigned mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISLNK(mode)) return FileKind::SymbolicLink;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    if (S_ISBLK(mode)) return FileKind::BlockDevice;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    return FileKind::Unknown;
}

const char* fileKindPhrase(FileKind kind) {
    switch (kind) {
    case FileKind::Missing: return "missing";
    case FileKind::Regular: return "a regular file";
    case FileKind::SymbolicLink: return "a symbolic link";
    case FileKind::Directory: return "a directory";
    case FileKind::CharacterDevice: return "a character device";
    case FileKind::BlockDevice: return "a block device";
    case FileKind::Fifo: return "a FIFO";
    case FileKind::Socket: return "a socket";
    case FileKind::Unknown: break;
    }
    return "not a regular file";
}

WriteProblem checkWriteTarget(const std::string& name) {
    // No name names no file (and would leave the temporary name a hidden file of its own).
    if (name.empty()) return systemError(ENOENT);
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) return errno == ENOENT ? WriteProblem{} : systemError(errno);
    const FileKind kind = fileKindOf(info.st_mode);
    if (kind != FileKind::Regular) return refusal(kind);
    return WriteProblem{};
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::fail(int error) { problem_ = systemError(error); }

bool ReplacementFile::open(const std::string& name) {
    discard();
    name_ = name;
    problem_ = checkWriteTarget(name);
    if (problem_.any()) return false;
    problem_ = probeExisting(name);
    if (problem_.error == ENOENT) problem_ = WriteProblem{};  // nothing there to replace
    if (problem_.any()) return false;
    int fd = -1;
    int error = EEXIST;
    for (int attempt = 0; fd < 0 && error == EEXIST && attempt < kNameAttempts; ++attempt) {
        try {
            temporary_ = name + randomSuffix();
        } catch (const std::exception&) {
            temporary_.clear();
            fail(EAGAIN);  // no source of random numbers
            return false;
        }
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    kTemporaryFileMode);
        error = errno;
    }
    if (fd < 0) {
        temporary_.clear();
        fail(error);
        return false;
    }
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        fail(errno);
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

bool ReplacementFile::commit() {
    if (stream_ == nullptr) {
        fail(EBADF);
        return false;
    }
    std::FILE* stream = stream_;
    stream_ = nullptr;
    // A full disk shows at the flush or the sync at the latest; the copy must be on the disk
    // before it takes the name of an earlier file.
    int error = 0;
    if (std::fflush(stream) != 0) error = errno;
    // A file system that cannot sync (EINVAL) holds the copy as well as it can.
    else if (::fsync(fileno(stream)) != 0 && errno != EINVAL) error = errno;
    else if (::fchmod(fileno(stream), readers_ == FileReaders::OwnerOnly ? kOwnerOnlyMode : kEveryoneReadsMode) != 0)
        error = errno;
    if (std::fclose(stream) != 0 && error == 0) error = errno;
    if (error != 0) {
        fail(error);
        return false;
    }
    // What was planted at the name meanwhile is refused like what stood there at the start.
    problem_ = checkWriteTarget(name_);
    if (problem_.any()) return false;
    if (std::rename(temporary_.c_str(), name_.c_str()) != 0) {
        fail(errno);
        return false;
    }
    temporary_.clear();
    return true;
}

bool ReplacementFile::discard() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (temporary_.empty()) return true;
    if (::unlink(temporary_.c_str()) != 0 && errno != ENOENT) return false;
    temporary_.clear();
    return true;
}

WriteProblem writeWholeFile(const std::string& name, std::string_view contents, FileReaders readers) {
    ReplacementFile file;
    if (!file.open(name)) return file.problem();
    file.setReaders(readers);
    if (!contents.empty() && std::fwrite(contents.data(), 1, contents.size(), file.stream()) != contents.size()) {
        const int error = errno;
        file.discard();
        return systemError(error);
    }
    if (!file.commit()) {
        const WriteProblem problem = file.problem();
        file.discard();
        return problem;
    }
    return WriteProblem{};
}

void reportWriteProblem(Host& host, const std::string& name, const WriteProblem& problem) {
    if (problem.refused != FileKind::Missing)
        ceprintf(host, "vorlex: \"%s\" is %s, not a regular file: it was left as it is and nothing was written to it.\n",
                 name.c_str(), fileKindPhrase(problem.refused));
    else if (problem.error != 0)
        ceprintf(host, "vorlex: \"%s\" could not be written: %s.\n", name.c_str(), std::strerror(problem.error));
}

}  // namespace vorlex
