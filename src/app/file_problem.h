// Why a file the program reads could not be used: the line on standard error that follows the
// program's own file error text, with the file's name and the system's reason. And the image
// file of a program command, opened the way every input of the program is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/safe_write.h"

namespace vorlex {

struct Run;

// After an open that failed with the system error number error.
void explainOpenFailure(Run& run, const char* path, int error);

// After a read that gave less than was asked (got of wanted bytes): the system's reason when
// the read failed (streamError, with errno as the read left it), else that the file ended.
void explainShortRead(Run& run, const char* path, bool streamError, int error, std::size_t got,
                      std::size_t wanted);

// After a write to the file that failed with the system error number error.
void explainWriteFailure(Run& run, const char* path, int error);

// The largest image file a program command takes, as vorlex-image: no BIOS image file comes
// near it, and a larger one is refused unread.
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{16} << 20;  // 16 MiB

// The image file of a program command (-p, -u, -pm on both paths), opened for reading raw
// bytes before any card is touched. Only a regular file of at most kMaxImageFileBytes is
// taken, and it is opened without waiting: a FIFO would hold the run until someone writes
// to it, a device could feed it without end, a directory has no bytes to read. The stream is
// closed with the holder unless it is taken.
class ImageFile {
public:
    ImageFile() = default;
    // A stream the caller opened itself (the checks' benches): taken as it is.
    explicit ImageFile(std::FILE* opened) : stream_(opened) {}
    ~ImageFile();
    ImageFile(ImageFile&& other) noexcept;
    ImageFile& operator=(ImageFile&& other) noexcept;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Opens path; a holder without a stream says why it could not be.
    static ImageFile open(const char* path);

    std::FILE* stream() const { return stream_; }
    // The stream, now the caller's to close; null when there is none.
    std::FILE* take();

    // Without a stream: the line on standard error after the command's own file error text
    // (what stands at the name, its size, or the system's reason the open failed).
    void explainRefusal(Run& run, const char* path) const;

private:
    std::FILE* stream_ = nullptr;
    int error_ = 0;                      // the system's reason the open failed
    FileKind kind_ = FileKind::Regular;  // what stands at the name, where not a regular file
    bool tooLarge_ = false;              // a regular file over kMaxImageFileBytes
};

}  // namespace vorlex
