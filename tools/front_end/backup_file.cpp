#include "front_end/backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "app/safe_write.h"

namespace vorlex {
namespace {

// A backup holds the whole part, the HDCP kilobyte of the chips that have one included: the
// directory made for the backups is for its owner alone, as every backup in it is.
constexpr mode_t kBackupDirectoryMode = 0700;
// A directory made on the way to it: every user may look into it, as into /var/lib, but only
// its owner may write there, so that nobody else can move the backup directory away.
constexpr mode_t kParentDirectoryMode = 0755;
constexpr mode_t kPermissionBits = 07777;
// Two backups of one card in one second are all but impossible; a few names are plenty.
constexpr int kNameAttempts = 100;

// Puts the number before the extension: attempt 2 turns card.rom into card-2.rom. The name must
// contain a dot, or the last substr throws.
std::string withSuffix(const std::string& name, int attempt) {
    if (attempt == 0) return name;
    const std::size_t dot = name.rfind('.');
    return name.substr(0, dot) + "-" + std::to_string(attempt) + name.substr(dot);
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & kPermissionBits));
    return text;
}

// Makes path with exactly mode (mkdir's mode is narrowed by the umask) when nothing stands
// there; whatever stands there is left as it is, its mode too. False with the system's error.
bool makeWhenMissing(const std::string& path, mode_t mode, int& error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) return true;  // judged once all is made
    if (::mkdir(path.c_str(), mode) != 0) {
        error = errno;
        return error == EEXIST;  // made by someone else meanwhile: judged like one found
    }
    // Only the directory just made gets the mode: a link put in its place is not followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    error = fd < 0 ? errno : ::fchmod(fd, mode) != 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    return error == 0;
}

// Makes what is missing of the directory, its parents 0755 and itself 0700; false with
// whyNot when it is not a directory after.
bool makeDirectory(const std::string& directory, std::string& whyNot) {
    std::filesystem::path path(directory);
    if (!path.has_filename()) path = path.parent_path();  // "backups/" is "backups"
    std::filesystem::path made;
    int error = 0;
    for (auto part = path.begin(); part != path.end(); ++part) {
        made /= *part;
        const bool itself = std::next(part) == path.end();
        if (!makeWhenMissing(made.string(), itself ? kBackupDirectoryMode : kParentDirectoryMode, error)) break;
        error = 0;
    }
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    const int found = errno;
    if (error == 0 && ::lstat(directory.c_str(), &info) == 0) {
        whyNot = directory + " is not a directory";
        return false;
    }
    whyNot = "the directory " + directory + " cannot be made: " + std::strerror(error != 0 ? error : found);
    return false;
}

}  // namespace

std::string backupFileName(const PartToBackUp& part, std::time_t utc) {
    std::tm parts{};
    gmtime_r(&utc, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    char name[96];
    std::snprintf(name, sizeof name, "%02x-%02x-%04x%04x-%s.rom", part.bus, part.slot, part.vendorId, part.deviceId,
                  stamp);
    return name;
}

std::string backupKeptLine(const std::string& path) {
    return "the ROM as read before the erase is saved in " + path;
}

std::string backupDirectoryExposure(const std::string& directory) {
    constexpr mode_t kOthersRead = S_IRGRP | S_IROTH;
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0 || (info.st_mode & kOthersRead) == 0) return {};
    return "the backup directory " + directory + " can be read by other users (mode " + octal(info.st_mode) +
           "), and the backups hold the whole part, the HDCP kilobyte of the cards that have one included: "
           "chmod 700 " + directory + " keeps them to its owner";
}

std::optional<std::string> writeBackupFile(const std::string& directory, const PartToBackUp& part,
                                           std::time_t utc, std::string& whyNot) {
    std::vector<std::uint8_t> bytes;
    if (part.reader == nullptr || !part.reader->readWholePart(bytes)) {
        whyNot = "the part could not be read whole";
        return std::nullopt;
    }
    if (!makeDirectory(directory, whyNot)) return std::nullopt;
    const std::string name = backupFileName(part, utc);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = (std::filesystem::path(directory) / withSuffix(name, attempt)).string();
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0) continue;  // an earlier backup stays as it is
        const WriteProblem problem =
            writeWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                           FileReaders::OwnerOnly);
        if (!problem.any()) return path;
        whyNot = path + (problem.refused != FileKind::Missing ? std::string(" is ") + fileKindPhrase(problem.refused)
                                                               : std::string(": ") + std::strerror(problem.error));
        return std::nullopt;
    }
    whyNot = "every name for " + name + " in " + directory + " is taken";
    return std::nullopt;
}

}  // namespace vorlex
