#include "app/file_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "app/run.h"
#include "platform/console.h"

namespace vorlex {
namespace {

// A failure that left no error number still failed; it is reported as an input/output error.
const char* reason(int error) { return std::strerror(error != 0 ? error : EIO); }

}  // namespace

void explainOpenFailure(Run& run, const char* path, int error) {
    ceprintf(run, "vorlex: \"%s\" could not be opened: %s.\n", path, reason(error));
}

void explainShortRead(Run& run, const char* path, bool streamError, int error, std::size_t got,
                      std::size_t wanted) {
    if (streamError)
        ceprintf(run, "vorlex: \"%s\" could not be read: %s.\n", path, reason(error));
    else
        ceprintf(run, "vorlex: \"%s\" ended after %zu of the %zu bytes wanted.\n", path, got, wanted);
}

void explainWriteFailure(Run& run, const char* path, int error) {
    ceprintf(run, "vorlex: \"%s\" could not be written: %s.\n", path, reason(error));
}

ImageFile::~ImageFile() {
    if (stream_ != nullptr) std::fclose(stream_);
}

ImageFile::ImageFile(ImageFile&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)), error_(other.error_), kind_(other.kind_),
      tooLarge_(other.tooLarge_) {}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
    if (this != &other) {
        if (stream_ != nullptr) std::fclose(stream_);
        stream_ = std::exchange(other.stream_, nullptr);
        error_ = other.error_;
        kind_ = other.kind_;
        tooLarge_ = other.tooLarge_;
    }
    return *this;
}

ImageFile ImageFile::open(const char* path) {
    ImageFile file;
    // Without O_NONBLOCK the open of a FIFO waits for a writer; the kind is then seen on the
    // open descriptor, so nothing swapped in after a first look is read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.error_ = errno;
        return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        file.error_ = errno;
    } else if (!S_ISREG(info.st_mode)) {
        file.kind_ = fileKindOf(info.st_mode);
    } else if (static_cast<std::uint64_t>(info.st_size) > kMaxImageFileBytes) {
        file.tooLarge_ = true;
    } else {
        file.stream_ = ::fdopen(fd, "rb");
        if (file.stream_ != nullptr) return file;
        file.error_ = errno;
    }
    ::close(fd);
    return file;
}

std::FILE* ImageFile::take() { return std::exchange(stream_, nullptr); }

void ImageFile::explainRefusal(Run& run, const char* path) const {
    if (kind_ != FileKind::Regular)
        ceprintf(run, "vorlex: \"%s\" is %s, not a regular file: it was not read.\n", path, fileKindPhrase(kind_));
    else if (tooLarge_)
        ceprintf(run, "vorlex: \"%s\" is larger than %llu MiB, too large for a BIOS image file: it was not read.\n",
                 path, static_cast<unsigned long long>(kMaxImageFileBytes >> 20));
    else
        explainOpenFailure(run, path, error_);
}

}  // namespace vorlex
