#include "app/config_location.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace vorlex {
namespace {

// Relative to the directory that holds the executable (bin or sbin of the installed tree).
constexpr const char* kInstalledConfiguration = "../share/vorlex/quendrix.cfg";
// The kernel's link to the running executable, whatever name it was started by.
constexpr const char* kSelfExecutable = "/proc/self/exe";

}  // namespace

// A FIFO could stall the run and a device feed it without end; opened without waiting, so
// that a FIFO is seen for what it is.
std::FILE* openConfigurationFile(const char* path, FileKind& kind, int& error) {
    kind = FileKind::Regular;
    error = 0;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        kind = fileKindOf(info.st_mode);
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "r");
    if (file == nullptr) ::close(fd);
    return file;
}

std::string installedConfigurationFor(const std::string& executablePath) {
    if (executablePath.empty()) return {};
    std::error_code error;
    const std::filesystem::path candidate =
        std::filesystem::path(executablePath).parent_path() / kInstalledConfiguration;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(candidate, error);
    if (error || !std::filesystem::exists(resolved, error)) return {};
    return resolved.string();
}

std::string installedConfiguration() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink(kSelfExecutable, error);
    if (error) return {};
    return installedConfigurationFor(self.string());
}

}  // namespace vorlex
