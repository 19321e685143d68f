#include "app/config_location.h"

#include <filesystem>
#include <system_error>

namespace vorlex {
namespace {

// Relative to the directory that holds the executable (bin or sbin of the installed tree).
constexpr const char* kInstalledConfiguration = "../share/vorlex/quendrix.cfg";
// The kernel's link to the running executable, whatever name it was started by.
constexpr const char* kSelfExecutable = "/proc/self/exe";

}  // namespace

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
