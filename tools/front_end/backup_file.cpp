/*
 * Saves a part's contents to a new file before an erase. The part is read whole into memory first,
 * then the directory is made, then a free name is looked for and the bytes are written under it. A
 * failure at any of these steps gives no path and puts the reason in whyNot, so the caller can
 * stop before erasing.
 */
#include "front_end/backup_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/safe_write.h"

namespace vorlex {
namespace {

// Backups hold firmware, nothing secret; the directory is root's, readable by all.
constexpr mode_t kBackupDirectoryMode = 0755;
// Two backups of one card in one second are all but impossible; a few names are plenty.
constexpr int kNameAttempts = 100;

// Puts the number before the extension: attempt 2 turns card.rom into card-2.rom. The name must
// contain a dot, or the last substr throws.
std::string withSuffix(const std::string& name, int attempt) {
    if (attempt == 0) return name;
    const std::size_t dot = name.rfind('.');
    return name.substr(0, dot) + "-" + std::to_string(attempt) + name.substr(dot);
}

// Makes the directory and its parents; false with whyNot when it is not a directory after.
bool makeDirectory(const std::string& directory, std::string& whyNot) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    // The mode given at creation is cut by the umask, so it is set again here, also on a directory
    // that already existed. The result is ignored because the check below decides.
    if (!error) ::chmod(directory.c_str(), kBackupDirectoryMode);
    if (std::filesystem::is_directory(directory, error)) return true;
    if (std::filesystem::exists(directory, error)) whyNot = directory + " is not a directory";
    else whyNot = "the directory " + directory + " cannot be made" + (error ? ": " + error.message() : std::string());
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

std::optional<std::string> writeBackupFile(const std::string& directory, const PartToBackUp& part,
                                           std::time_t utc, std::string& whyNot) {
    std::vector<std::uint8_t> bytes;
    // Reading comes first so that an unreadable part leaves no directory behind.
    if (part.reader == nullptr || !part.reader->readWholePart(bytes)) {
        whyNot = "the part could not be read whole";
        return std::nullopt;
    }
    if (!makeDirectory(directory, whyNot)) return std::nullopt;
    const std::string name = backupFileName(part, utc);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = (std::filesystem::path(directory) / withSuffix(name, attempt)).string();
        struct stat info {};
        // lstat does not follow links, so even a dangling symbolic link counts as a taken name.
        if (::lstat(path.c_str(), &info) == 0) continue;  // an earlier backup stays as it is
        const WriteProblem problem =
            writeWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // A failed write ends the search, as another name would hardly help. The reason is either
        // the kind of file that stood in the way or the system's error text.
        if (!problem.any()) return path;
        whyNot = path + (problem.refused != FileKind::Missing ? std::string(" is ") + fileKindPhrase(problem.refused)
                                                               : std::string(": ") + std::strerror(problem.error));
        return std::nullopt;
    }
    whyNot = "every name for " + name + " in " + directory + " is taken";
    return std::nullopt;
}

}  // namespace vorlex
